/*
 * Starts programs, reads registry settings, and builds or parses version, serial, product, number
 * and date texts. SplitDelimited in its strict mode is a shared base: the version functions and
 * ParseDate cut their input with it, then rejoin or check the parts. The date order is the one
 * piece of state kept here; FormatDate and ParseDate take it as their default argument, so
 * SetDateOrder has to run before dates are shown or typed. GetDeviceDescription works on a table
 * owned by the data module and puts its index back before it returns.
 */
#include "store/utilities.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "com/registry.h"

extern char** environ;

#ifndef QEL_PROGRAM_VERSION
// Used when the build does not define the version. It has three parts, so GetVersion3 and
// GetVersion4 both return it whole.
#define QEL_PROGRAM_VERSION "0.0.0"
#endif

namespace fitting::store {

namespace {

class PosixRunner : public ProcessRunner {
 public:
  bool Start(const std::string& program, const std::vector<std::string>& args, bool wait) override {
    // The array borrows the character data of program and args, which outlive the call. The
    // const_casts are needed because posix_spawnp takes char* const[]; the list must start with
    // the program name and end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group, so signals sent to this program's group,
    // such as Ctrl+C in a terminal, do not reach it.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    if (wait) {
      int status = 0;
      // A signal can interrupt the wait before the child has ended, so EINTR means wait again. The
      // exit status is not passed on: true says nothing about how the program ended.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    return true;
  }
};

std::vector<std::string> VersionParts(std::string_view version) {
  std::vector<std::string> parts;
  SplitDelimited('.', version, parts, true);
  return parts;
}

std::string JoinParts(const std::vector<std::string>& parts, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n && i < parts.size(); ++i) out += (i ? "." : "") + parts[i];
  return out;
}

}  // namespace

std::unique_ptr<ProcessRunner> MakeProcessRunner() { return std::make_unique<PosixRunner>(); }

void RunProgram(ProcessRunner& runner, const std::string& program, const std::vector<std::string>& args, bool wait,
                const std::function<void(const std::string&)>& plainMessage) {
  if (runner.Start(program, args, wait)) return;
  std::string line = program;
  for (const auto& a : args) line += " " + a;
  if (plainMessage) plainMessage("Unable to run " + line);
}

bool ReadRegValue(std::u16string_view keyPath, std::u16string_view valueName, bool booleanMode, int* out,
                  bool defaultValue) {
  com::reg::Key key = com::reg::Key::Open(HKEY_LOCAL_MACHINE, keyPath);
  // The user root is tried only when the machine key cannot be opened. A machine key that lacks
  // the value leads to the default, not to the user's key.
  if (!key) key = com::reg::Key::Open(HKEY_CURRENT_USER, keyPath);
  if (!key) return defaultValue;
  const auto value = com::reg::ReadDword(key.Get(), u"", valueName);
  if (!value) return defaultValue;
  // The result has two meanings: in Boolean mode it is the value itself, otherwise it says that
  // the value was found and, if out is given, stored there.
  if (booleanMode) return *value != 0;
  if (out) *out = static_cast<int>(*value);
  return true;
}

std::string ProgramVersion() { return QEL_PROGRAM_VERSION; }

std::string GetVersion3(std::string_view version) { return JoinParts(VersionParts(version), 3); }
std::string GetVersion4(std::string_view version) { return JoinParts(VersionParts(version), 4); }

std::string GetVersionText(std::string_view version, bool switch39) {
  if (!switch39) return std::string(version);
  const auto parts = VersionParts(version);
  return (JoinParts(parts, 1) + "." + (parts.size() > 1 ? parts[1] : "")).substr(0, 4);
}

// Puts a dash after the second character, so "12345678" becomes "12-345678". At most ten
// characters are kept behind the dash. Texts under four characters, texts that already have a
// dash, and company 6 pass unchanged.
std::string InsertSerialDash(std::string text, int companyIdNo) {
  if (text.size() >= 4 && text.find('-') == std::string::npos && companyIdNo != 6)
    text = text.substr(0, 2) + "-" + text.substr(2, 10);
  return text;
}

// Takes out the first dash only, and only from texts longer than four characters: "12-34" becomes
// "1234", but "1-23" stays.
std::string RemoveSerialDash(std::string text) {
  const auto dash = text.find('-');
  if (dash != std::string::npos && text.size() > 4) text.erase(dash, 1);
  return text;
}

std::string GetDeviceDescription(Tdm& dm, const DeviceIds& d, bool withSerial, std::string_view serial) {
  Dataset& items = dm.Table("tsitem_");
  // The item names come from this table, so its current index is remembered here and set again at
  // the end for other users of the table.
  const std::string savedName = items.IndexName();
  const std::string savedFields = items.IndexFieldNames();
  const int company = dm.context.companyIdNo;
  std::string text;
  // These companies lead with the circuit name, and company 6 adds technology and model behind it.
  // The others go model, technology, circuit and stop at the first code that is 0, so model 5 with
  // technology 0 gives two names.
  if (company == 6 || company == 9 || company == 17 || company == 23) {
    if (d.model == 0) {
      text = dm.GetItemName(1, 0);
    } else {
      text = dm.GetItemName(3, d.circuit);
      if (company == 6) text += " - " + dm.GetItemName(2, d.technology) + " - " + dm.GetItemName(1, d.model);
    }
  } else {
    text = dm.GetItemName(1, d.model);
    if (d.model != 0) {
      text += " - " + dm.GetItemName(2, d.technology);
      if (d.technology != 0) text += " - " + dm.GetItemName(3, d.circuit);
    }
  }
  // Trimming after the serial is added avoids a leading blank when the name is empty and a
  // trailing one when the serial is.
  if (withSerial) {
    text += " " + std::string(serial);
    const auto b = text.find_first_not_of(' ');
    const auto e = text.find_last_not_of(' ');
    text = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
  }
  if (!savedName.empty())
    items.SetIndexName(savedName);
  else
    items.SetIndexFieldNames(savedFields);
  return text;
}

void SplitDelimited(char delimiter, std::string_view text, std::vector<std::string>& list, bool strict) {
  list.clear();
  // Strict mode keeps each part as it is, blanks included, and gives one part more than there are
  // delimiters: "a,,b" gives "a", "" and "b", and an empty text gives one empty part.
  if (strict) {
    std::size_t start = 0;
    while (true) {
      const auto end = text.find(delimiter, start);
      list.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    return;
  }
  // Blanks split as well; a part in double quotes stays whole.
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i <= n) {
    while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    std::string part;
    if (i < n && text[i] == '"') {
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          // A doubled quote inside quotes stands for one quote character. Text directly behind the
          // closing quote joins the same part, so "x y"z gives x yz.
          if (i + 1 < n && text[i + 1] == '"') {
            part += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        part += text[i++];
      }
      while (i < n && text[i] != delimiter && static_cast<unsigned char>(text[i]) > ' ') part += text[i++];
    } else {
      while (i < n && text[i] != delimiter && static_cast<unsigned char>(text[i]) > ' ') part += text[i++];
    }
    list.push_back(std::move(part));
    while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    // Blanks around a delimiter count as part of it, so "a , b" gives two parts, not three.
    if (i < n && text[i] == delimiter) {
      ++i;
      // A delimiter at the very end still announces one more, empty part: "a," gives "a" and "".
      if (i == n) {
        list.emplace_back();
        break;
      }
      continue;
    }
    if (i >= n) break;
  }
}

// Trims the ends, then replaces path separators and inner blanks, so " a/b c " becomes "a-b_c". A
// blank text gives an empty name, which callers must expect.
std::string SanitizeFileName(std::string_view text) {
  const auto b = text.find_first_not_of(" \t\r\n");
  const auto e = text.find_last_not_of(" \t\r\n");
  std::string out = b == std::string_view::npos ? std::string() : std::string(text.substr(b, e - b + 1));
  for (char& c : out) {
    if (c == '\\' || c == '/') c = '-';
    if (c == ' ') c = '_';
  }
  // A name of dots alone would name this folder or the one above it.
  if (!out.empty() && std::all_of(out.begin(), out.end(), [](char c) { return c == '.'; })) out = "_";
  return out;
}

std::string PadTwoDigits(std::string text) {
  while (text.size() < 2) text.insert(text.begin(), '0');
  return text;
}

// Keeps digits, slashes, colons and the separator, turns points into the separator and drops the
// rest: "12.5 dB" with a comma gives "12,5".
std::string LocalizeNumberText(std::string_view text, char decimalSeparator) {
  std::string out;
  for (char c : text) {
    if (c == '.')
      out += decimalSeparator;
    else if (c == '/' || c == ':' || (c >= '0' && c <= '9') || c == decimalSeparator)
      out += c;
  }
  return out;
}

double RoundDecimals(int count, double x) {
  const double scale = std::pow(10.0, count);
  // For positive x, adding a half before cutting rounds to the nearest step: 1.239 with count 2
  // becomes 124.4, then 124, then 1.24.
  return std::trunc(x * scale + 0.5) / scale;
}

namespace {
// Starts as day first. Being atomic, it can be read from any thread without a lock.
std::atomic<int> gDateOrder{1};
}

void SetDateOrder(int order) { gDateOrder = order >= 0 && order <= 2 ? order : 1; }
int DateOrder() { return gDateOrder; }

std::string FormatDate(double dateTime, char separator, int order) {
  if (dateTime == 0) return {};
  const CivilDate d = DecodeDate(dateTime);
  char text[32];
  const char s = separator;
  if (order == 0)
    std::snprintf(text, sizeof text, "%02d%c%02d%c%04d", d.month, s, d.day, s, d.year);
  else if (order == 2)
    std::snprintf(text, sizeof text, "%04d%c%02d%c%02d", d.year, s, d.month, s, d.day);
  else
    std::snprintf(text, sizeof text, "%02d%c%02d%c%04d", d.day, s, d.month, s, d.year);
  return text;
}

std::optional<double> ParseDate(std::string_view text, char separator, int order) {
  std::vector<std::string> parts;
  SplitDelimited(separator, text, parts, true);
  if (parts.size() != 3) return std::nullopt;
  int n[3];
  for (int i = 0; i < 3; ++i) {
    std::string_view p = parts[i];
    while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
    while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
    // The number must fill its whole part, so "12a" is refused, as is an empty part such as the
    // last one of "1.2.".
    const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), n[i]);
    if (p.empty() || ec != std::errc() || end != p.data() + p.size()) return std::nullopt;
  }
  const int day = order == 0 ? n[1] : order == 2 ? n[2] : n[0];
  const int month = order == 0 ? n[0] : n[1];
  const int year = order == 2 ? n[0] : n[2];
  // The month has to be in range before it indexes kDays. The lower year limit also refuses
  // two-digit years.
  if (year < 1800 || year > 9999 || month < 1 || month > 12 || day < 1) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap years only when divisible by 400: 29 February passes for 2000 but not
  // for 1900.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
  return EncodeDate(year, month, day);
}

int GetDateOrder(std::string_view format) {
  // The first day, month or year letter decides and other characters are passed over: "dd/MM/yyyy"
  // gives 1, "M/d/yyyy" gives 0.
  for (char c : format) {
    switch (c) {
      case 'M':
      case 'm': return 0;
      case 'Y':
      case 'y': return 2;
      case 'D':
      case 'd': return 1;
      default: break;
    }
  }
  return 1;
}

int MonthsSince(double date, double today) {
  if (date == 0) return 0;
  const CivilDate d = DecodeDate(date), t = DecodeDate(today);
  int months = (t.year - d.year) * 12 + (t.month - d.month);
  if (t.month == d.month && t.day < d.day) --months;
  return months;
}

int IndexOfBytes(std::span<const std::uint8_t> pattern, std::span<const std::uint8_t> buffer) {
  // std::search would find an empty pattern at position 0; here it counts as not found.
  if (pattern.empty() || pattern.size() > buffer.size()) return -1;
  const auto it = std::search(buffer.begin(), buffer.end(), pattern.begin(), pattern.end());
  return it == buffer.end() ? -1 : static_cast<int>(it - buffer.begin());
}

int IndexOfInt(int value, std::span<const int> array) {
  const auto it = std::find(array.begin(), array.end(), value);
  return it == array.end() ? -1 : static_cast<int>(it - array.begin());
}

void CopyIntArray(std::span<const int> source, std::span<int> target) {
  // Copies as many elements as the shorter span has; the rest of a longer target keeps its values.
  std::copy_n(source.begin(), std::min(source.size(), target.size()), target.begin());
}

}  // namespace fitting::store
