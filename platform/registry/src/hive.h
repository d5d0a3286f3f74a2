// The in-memory tree of one hive and its text form.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/registry.h"

namespace com::reg::internal {

// Names compare with A-Z folded to a-z; other characters as they stand.
bool NamesEqual(std::string_view a, std::string_view b);
bool NameLess(std::string_view a, std::string_view b);

struct RegistryValue {
  std::string name;  // UTF-8; empty is the default value
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

class RegistryKey {
 public:
  explicit RegistryKey(std::string name = {}) : name_(std::move(name)) {}
  // Frees the subtree level by level, so no depth of keys can exhaust the stack.
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  const std::string& Name() const { return name_; }

  // Subkeys, kept in name order.
  const std::vector<std::unique_ptr<RegistryKey>>& SubKeys() const { return subKeys_; }
  RegistryKey* FindSubKey(std::string_view name) const;
  // The existing subkey or a new one named `name`.
  RegistryKey* AddSubKey(std::string_view name, bool* created = nullptr);
  bool RemoveSubKey(std::string_view name);
  void Clear() {
    subKeys_.clear();
    values_.clear();
  }

  // Values, in the order they were first set.
  const std::vector<RegistryValue>& Values() const { return values_; }
  const RegistryValue* FindValue(std::string_view name) const;
  void SetValue(std::string_view name, DWORD type, std::vector<BYTE> data);
  bool RemoveValue(std::string_view name);

  std::unique_ptr<RegistryKey> Clone() const;

 private:
  std::string name_;
  std::vector<std::unique_ptr<RegistryKey>> subKeys_;
  std::vector<RegistryValue> values_;
};

// Walks `path` from `root`; null when a component is missing.
RegistryKey* FindPath(const RegistryKey& root, const std::vector<std::string>& path);

// What makes a hive's text unreadable: the line (from 1) and what is wrong.
struct HiveDamage {
  std::size_t line = 0;
  std::string what;
};

// The hive's text form. Parse returns null for text it cannot read (keys
// deeper than kMaxKeyDepth included), with the first bad line in *damage.
std::string SerializeHive(const RegistryKey& root);
std::unique_ptr<RegistryKey> ParseHive(std::string_view text, HiveDamage* damage = nullptr);

}  // namespace com::reg::internal
