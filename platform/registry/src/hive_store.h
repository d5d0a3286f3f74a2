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

// The hive's current tree (empty when the file is missing). A file that
// cannot be parsed gives ERROR_BADDB and leaves its damage for LastDamage.

LONG ReadHive(HiveId hive, std::shared_ptr<const RegistryKey>* tree);

// Re-reads the hive under an exclusive lock and applies `change` to it; when
// the change succeeds and sets `changed`, the file is replaced atomically.
using HiveChange = std::function<LONG(RegistryKey& root, bool& changed)>;
LONG ChangeHive(HiveId hive, const HiveChange& change);

// "FILE, line N: what" of the last damaged hive this thread met.
const std::string& LastDamage();

}  // namespace com::reg::internal
