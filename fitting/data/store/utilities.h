// Small routines many windows share: starting programs, reading settings,
// version and serial-number texts, the product text of a side, and text,
// number, date and array helpers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/data_module.h"

namespace fitting::store {

// Starts programs; tests put their own in place.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts the program with its arguments (no shell) in a process group of
  // its own; with wait, returns when it ends. False when it cannot start.
  virtual bool Start(const std::string& program, const std::vector<std::string>& args, bool wait) = 0;
};
std::unique_ptr<ProcessRunner> MakeProcessRunner();

// Starts a program; a failure is told in a plain notice.
void RunProgram(ProcessRunner& runner, const std::string& program, const std::vector<std::string>& args, bool wait,
                const std::function<void(const std::string&)>& plainMessage);
// The HI-PRO configuration program of the box vendor is not installed on
// this system.
inline std::string FindHiProConfigProgram() { return {}; }

// Reads a Boolean or integer value below the machine root, or below the user
// root when the key cannot be opened there. Missing: the default, and `out`
// untouched.
bool ReadRegValue(std::u16string_view keyPath, std::u16string_view valueName, bool booleanMode, int* out,
                  bool defaultValue);

// The program's version ("6.4.2.0"), and its shortened forms.
std::string ProgramVersion();
std::string GetVersion3(std::string_view version);
std::string GetVersion4(std::string_view version);
std::string GetVersionText(std::string_view version, bool switch39);

std::string InsertSerialDash(std::string text, int companyIdNo);
std::string RemoveSerialDash(std::string text);

// The side's product text from the item names of its device codes.
std::string GetDeviceDescription(Tdm& dm, const DeviceIds& device, bool withSerial, std::string_view serial);

// Splits at the delimiter; with strict off, blanks split too and quoted parts
// stay whole.
void SplitDelimited(char delimiter, std::string_view text, std::vector<std::string>& list, bool strict);
std::string SanitizeFileName(std::string_view text);
std::string PadTwoDigits(std::string text);
std::string LocalizeNumberText(std::string_view text, char decimalSeparator);
double RoundDecimals(int count, double x);
// 0 when M comes first in the short date format, 2 for Y, else 1.
int GetDateOrder(std::string_view shortDateFormat);
// The order of day, month and year in every date shown or typed (as
// GetDateOrder gives it); chosen once at start-up from the locale.
void SetDateOrder(int order);
int DateOrder();
// The date of a day count, two-digit day and month and four-digit year, in
// the order; empty for the day 0.
std::string FormatDate(double dateTime, char separator, int order = DateOrder());
// A date typed in the order; nothing unless the three parts are numbers and
// make a day of the calendar (no 31 February, 29 February in leap years only).
std::optional<double> ParseDate(std::string_view text, char separator, int order = DateOrder());

// Whole months from the date to today; 0 for the date 0.
int MonthsSince(double date, double today);

int IndexOfBytes(std::span<const std::uint8_t> pattern, std::span<const std::uint8_t> buffer);
int IndexOfInt(int value, std::span<const int> array);
void CopyIntArray(std::span<const int> source, std::span<int> target);

}  // namespace fitting::store
