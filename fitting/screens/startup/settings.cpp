/*
 * Reads and stores the start-up settings from two places: the registry and the item table. The
 * programmer values are DWORDs, which ReadDwordChecked takes strictly, while the display and
 * autofit switches are texts, which IniSwitch takes leniently by falling back to the caller's
 * default. The table readers use the company number or sort views of the data module passed in.
 * ShortDateRule reduces a locale's format to one of three fixed patterns. No state is kept between
 * calls, so a later call sees what is stored by then.
 */
#include "startup/settings.h"

#include <optional>
#include <string>

#include "com/registry.h"
#include "store/utilities.h"

namespace fitting::screens {
namespace {

constexpr std::u16string_view kProgrammerKey = u"Software\\QUORIX\\Quorix_programmer";

// Widens char by char without decoding, so it suits plain ASCII names such as the switch names.
std::u16string Wide(std::string_view s) { return {s.begin(), s.end()}; }
// Characters beyond ASCII become '?', which also makes IniSwitch reject a text that holds them.
std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += static_cast<char>(c < 0x80 ? c : '?');
  return out;
}

// A DWORD from an open key; nullopt when missing. Any other kind is an error
// that names the value.
std::optional<int> ReadDwordChecked(HKEY key, std::u16string_view name) {
  const std::u16string n(name);
  DWORD type = 0, size = 0;
  // The first query asks for type and size only, so a value of another kind is refused before
  // anything is copied into the four bytes of v.
  if (RegQueryValueEx(key, n.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_DWORD || size != 4)
    throw SettingsError("Invalid registry value type for \"" + Narrow(name) + "\" in " + Narrow(kProgrammerKey));
  DWORD v = 0;
  size = sizeof v;
  RegQueryValueEx(key, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
  return static_cast<int>(v);
}

// An ini-kind value: a text holding a whole number; anything else is the default.
bool IniSwitch(HKEY root, std::u16string_view key, std::u16string_view name, bool defaultValue) {
  // A missing value gives the default, and so does a text that is not wholly a number: for "12x"
  // stol uses 2 of 3 characters. An empty or overflowing text makes stol throw, with the same
  // result.
  const auto text = com::reg::ReadString(root, key, name);
  if (!text) return defaultValue;
  try {
    std::size_t used = 0;
    const std::string s = Narrow(*text);
    const long v = std::stol(s, &used);
    if (used != s.size()) return defaultValue;
    return v != 0;
  } catch (const std::exception&) {
    return defaultValue;
  }
}

}  // namespace

ProgrammerSettings ReadProgrammerSettings() {
  ProgrammerSettings s;
  com::reg::Key user = com::reg::Key::Open(HKEY_CURRENT_USER, u"Software\\QUORIX");
  // Without the user's key the struct's defaults come back, even if the machine hive has values.
  if (!user || !com::reg::Key::Open(HKEY_CURRENT_USER, kProgrammerKey)) return s;
  com::reg::Key key = com::reg::Key::Open(HKEY_LOCAL_MACHINE, kProgrammerKey);
  if (!key) key = com::reg::Key::Open(HKEY_CURRENT_USER, kProgrammerKey);
  if (!key) return s;
  // From here a missing single value has its own fallback: programall counts as off, although the
  // struct's default is on.
  s.programmerKind = ReadDwordChecked(key.Get(), u"programmer").value_or(1);
  s.programAllMemories = ReadDwordChecked(key.Get(), u"programall").value_or(0) != 0;
  s.linkMemorySelection = ReadDwordChecked(key.Get(), u"linkmemswitch").value_or(0) != 0;
  return s;
}

bool StoreProgrammerSettings(const ProgrammerSettings& s) {
  HKEY key = nullptr;
  // data() works as a C string because the view covers a whole literal with its terminator.
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kProgrammerKey.data(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                     nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  const std::u16string path(kProgrammerKey);
  return com::reg::WriteDword(HKEY_CURRENT_USER, path, u"programmer", static_cast<DWORD>(s.programmerKind)) ==
             ERROR_SUCCESS &&
         com::reg::WriteDword(HKEY_CURRENT_USER, path, u"programall", s.programAllMemories ? 1 : 0) == ERROR_SUCCESS &&
         com::reg::WriteDword(HKEY_CURRENT_USER, path, u"linkmemswitch", s.linkMemorySelection ? 1 : 0) ==
             ERROR_SUCCESS;
}

bool ReadAutofitDefault() {
  return IniSwitch(HKEY_CURRENT_USER, u"Software\\QUORIX\\CommonConfig", u"AutofitDefault", false);
}

bool ReadDisplaySwitch(std::string_view name, bool defaultValue) {
  const std::u16string key = u"Quorix_" + Wide(name) + u"\\" + Wide(name);
  return IniSwitch(HKEY_CURRENT_USER, key, u"value", defaultValue);
}

bool WriteDisplaySwitch(std::string_view name, bool on) {
  const std::u16string key = u"Quorix_" + Wide(name) + u"\\" + Wide(name);
  return com::reg::WriteString(HKEY_CURRENT_USER, key, u"value", on ? u"1" : u"0") == ERROR_SUCCESS;
}

std::array<bool, 88> LoadFeatureSwitches(store::Tdm& dm) {
  std::array<bool, 88> on{};
  store::Dataset& items = dm.Table("tsitem_");
  const int company = dm.context.companyIdNo;
  items.SetIndexFieldNames("COMPANYIDNO;TYPEIDNO;IDNO;inactiveflag");
  // An active row 999 turns on everything except the numbers listed below; 18 then depends on its
  // row existing. Without it each switch needs its own active row.
  if (items.FindKey({company, 99, 999, 0})) {
    on.fill(true);
    on[0] = false;
    for (int n : {36, 37, 39, 43, 46}) on[n] = false;
    on[18] = items.FindKey({company, 99, 18});  // any inactive flag
    for (int n : {20, 22, 23, 47}) on[n] = false;
    return on;
  }
  for (int n = 1; n <= 87; ++n) on[n] = items.FindKey({company, 99, n, 0});
  return on;
}

std::array<int, 3> LoadTargetInputLevels(store::Tdm& dm) {
  const std::array<int, 3> found{dm.GetItemSortView(62, 1), dm.GetItemSortView(62, 2), dm.GetItemSortView(62, 3)};
  // The usual levels apply only if all three are missing: 50, -1, -1 gives 50, -1, -2.
  if (found[0] == -1 && found[1] == -1 && found[2] == -1) return {40, 65, 90};
  return {found[0], found[1], found[2] == -1 ? -2 : found[2]};
}

std::string ShortDateRule(std::string_view localeShortFormat) {
  switch (store::GetDateOrder(localeShortFormat)) {
    case 0: return "MM/DD/YYYY";
    case 2: return "YYYY/MM/DD";
    // Day first also covers any order other than 0 and 2.
    default: return "DD/MM/YYYY";
  }
}

}  // namespace fitting::screens
