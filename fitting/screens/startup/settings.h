// The program's settings at start-up: the programmer values and display
// switches in the registry hives, the feature switches and number settings
// of the item table, and the date rule.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "store/data_module.h"

namespace fitting::screens {

// A setting stored in a form its reader cannot take.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ProgrammerSettings {
  int programmerKind = 1;
  bool programAllMemories = true;
  bool linkMemorySelection = false;
};

// Machine hive first; the user hive only when the machine has no such key.
// A value of another kind than a DWORD throws SettingsError.
ProgrammerSettings ReadProgrammerSettings();
// Stores the three values in the user hive; false when the key cannot be
// opened after it was created ("Error in Opening Created Key").
bool StoreProgrammerSettings(const ProgrammerSettings& settings);

// "AutofitDefault" below the user's "Software\QUORIX\CommonConfig".
bool ReadAutofitDefault();

// The display switches "showhints", "showexpctrl", "flip_sides" and
// "display_confirmation": a text holding a whole number, not 0 = on.
bool ReadDisplaySwitch(std::string_view name, bool defaultValue);
// False when the key cannot be opened ("Error in Opening Created Key").
bool WriteDisplaySwitch(std::string_view name, bool on);

// Switches 1..87 from the item table's type 99 rows of the brand.
std::array<bool, 88> LoadFeatureSwitches(store::Tdm& dm);
// The target input levels from the type 62 rows: 40, 65, 90 when none
// exists; a missing first or second is -1, a missing third -2.
std::array<int, 3> LoadTargetInputLevels(store::Tdm& dm);

// "MM/DD/YYYY", "DD/MM/YYYY" or "YYYY/MM/DD" by the first of D, M and Y.
std::string ShortDateRule(std::string_view localeShortFormat);

}  // namespace fitting::screens
