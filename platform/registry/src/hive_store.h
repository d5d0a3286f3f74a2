// The hive files: where they lie, reading under a shared lock and changing
// under an exclusive one with an atomic replace.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "hive.h"

namespace com::reg::internal {

enum class HiveId { Machine, User };

std::string HivePath(HiveId hive);
void SetMachineHive(std::string path);

// The hive's current tree (empty when the file is missing).
LONG ReadHive(HiveId hive, std::shared_ptr<const RegistryKey>* tree);

// Re-reads the hive under an exclusive lock and applies `change` to it; when
// the change succeeds and sets `changed`, the file is replaced atomically.
using HiveChange = std::function<LONG(RegistryKey& root, bool& changed)>;
LONG ChangeHive(HiveId hive, const HiveChange& change);

}  // namespace com::reg::internal
