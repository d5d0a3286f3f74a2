// The host's list of installed modules, kept under the stand-in's own key of
// the machine hive: the stand-in host reads it, and its installation server
// (and `noah-standin --install`) write it.
#pragma once

#include <QString>
#include <vector>

#include "com/com.h"
#include "com/registry.h"

namespace noah::standin {

inline constexpr char16_t kStandInKey[] = u"SOFTWARE\\NoahStandIn";
inline constexpr char16_t kModulesKey[] = u"SOFTWARE\\NoahStandIn\\Modules";

struct ModuleRecord {
  QString name;
  CLSID clsid{};
  QString folder;
  LONG manufacturer = 196;
  LONG product = 196;
  LONG number = 0;  // the module number; 65543 is the journal
  // Keyed by the numbers: "196-196".
  QString Key() const;
};

std::vector<ModuleRecord> ReadModuleList();
// ERROR_SUCCESS or the registry's error.
LONG WriteModuleEntry(const ModuleRecord& module);
LONG RemoveModuleEntry(const QString& key);
QString ModuleKey(LONG manufacturer, LONG product);

// The host's version, five parts ("4.0.0.0.0" unless its configuration says
// otherwise: the value "Version" under the stand-in's key).
QStringList HostVersion();

}  // namespace noah::standin
