/*
 * Keeps the list of installed modules in the registry, with one subkey per module named after its
 * manufacturer and product numbers. Nothing is cached here, so a caller that holds a list must
 * read it again after a write or a removal. Writing and removing build the path from the same key
 * text, so an entry is removed by the Key() it was written under.
 */
#include "module_list.h"

#include <QStringList>

namespace noah::standin {

namespace {
std::u16string U16(const QString& s) {
  // Both types hold UTF-16, so the units are taken over without conversion.
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}
QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string EntryKey(const QString& key) { return std::u16string(kModulesKey) + u"\\" + U16(key); }
}  // namespace

QString ModuleKey(LONG manufacturer, LONG product) { return QStringLiteral("%1-%2").arg(manufacturer).arg(product); }
QString ModuleRecord::Key() const { return ModuleKey(manufacturer, product); }

std::vector<ModuleRecord> ReadModuleList() {
  namespace reg = com::reg;
  std::vector<ModuleRecord> list;
  for (const std::u16string& key : reg::SubKeyNames(HKEY_LOCAL_MACHINE, kModulesKey)) {
    const std::u16string path = std::u16string(kModulesKey) + u"\\" + key;
    ModuleRecord m;
    m.name = Q(reg::ReadString(HKEY_LOCAL_MACHINE, path, u"Name").value_or(u""));
    com::TryParseGuid(com::ToUtf8(reg::ReadString(HKEY_LOCAL_MACHINE, path, u"CLSID").value_or(u"")), &m.clsid);
    m.folder = Q(reg::ReadString(HKEY_LOCAL_MACHINE, path, u"Folder").value_or(u""));
    // A missing number reads as 0, which replaces the record's default of 196.
    m.manufacturer = static_cast<LONG>(reg::ReadDword(HKEY_LOCAL_MACHINE, path, u"Manufacturer").value_or(0));
    m.product = static_cast<LONG>(reg::ReadDword(HKEY_LOCAL_MACHINE, path, u"Product").value_or(0));
    list.push_back(m);
  }
  return list;
}

LONG WriteModuleEntry(const ModuleRecord& m) {
  namespace reg = com::reg;
  const std::u16string path = EntryKey(m.Key());
  // Each write runs only if the one before succeeded, so the first error is returned. Values
  // written before it stay.
  LONG r = reg::WriteString(HKEY_LOCAL_MACHINE, path, u"Name", U16(m.name));
  if (r == ERROR_SUCCESS)
    r = reg::WriteString(HKEY_LOCAL_MACHINE, path, u"CLSID", com::FromUtf8(com::FormatGuid(m.clsid)));
  if (r == ERROR_SUCCESS) r = reg::WriteString(HKEY_LOCAL_MACHINE, path, u"Folder", U16(m.folder));
  if (r == ERROR_SUCCESS) r = reg::WriteDword(HKEY_LOCAL_MACHINE, path, u"Manufacturer", DWORD(m.manufacturer));
  if (r == ERROR_SUCCESS) r = reg::WriteDword(HKEY_LOCAL_MACHINE, path, u"Product", DWORD(m.product));
  return r;
}

LONG RemoveModuleEntry(const QString& key) { return com::reg::DeleteTree(HKEY_LOCAL_MACHINE, EntryKey(key)); }

QStringList HostVersion() {
  const QString text = Q(com::reg::ReadString(HKEY_LOCAL_MACHINE, kStandInKey, u"Version").value_or(u"4.0.0.0.0"));
  // Padding and cutting give exactly five parts: "4.1" becomes 4, 1, 0, 0, 0, and a sixth part is
  // dropped.
  QStringList parts = text.split('.');
  while (parts.size() < 5) parts << "0";
  return parts.mid(0, 5);
}

}  // namespace noah::standin
