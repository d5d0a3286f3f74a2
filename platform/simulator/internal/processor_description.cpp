/*
 * Converts a processor description between a line-based text form and a ProcessorDescription, and
 * builds the simulated chip that it names. Each text line is a key followed by values, with #
 * starting a comment. Parsing collects everything in a local object and hands it over when the
 * whole text is accepted, so a failure leaves the caller's description as it was. The writer puts
 * out keys that the parser knows, so the two have to change together. Loading and saving wrap
 * these two with file access, and saving goes through a temporary file.
 */
#include "processor_description.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "kc101_chip.h"
#include "kc152_chip.h"
#include "kc155_chip.h"

namespace sim {
namespace {

// 5120 bytes of 20-bit words.
constexpr long long kTableWords = 2048;

// The whole word must be a number, so "12a" fails, as does a value too large for long long. The 0x
// prefix is recognised when the base is 10; a caller passing base 16 gets bare hex digits and
// "0x1F" is refused. Negative numbers pass, so callers check the range. After a failure *out may
// hold a partial value.
bool ParseInt(const std::string& word, long long* out, int base = 10) {
  const char* first = word.data();
  const char* last = word.data() + word.size();
  if (base == 10 && word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    first += 2;
    base = 16;
  }
  auto [ptr, ec] = std::from_chars(first, last, *out, base);
  return ec == std::errc() && ptr == last;
}

// Matching is case-sensitive, and *out is untouched when the word is not known.
bool ParseSwitch(const std::string& word, bool* out) {
  if (word == "on" || word == "yes" || word == "1" || word == "true") return *out = true, true;
  if (word == "off" || word == "no" || word == "0" || word == "false") return *out = false, true;
  return false;
}

}  // namespace

// Settings may come in almost any order, but `controller` has to precede the page lines, whose
// limits depend on it. A repeated single setting replaces the earlier one, while pages, log
// entries and tables add up. On failure *error, if given, names the line and the reason; on
// success it is not touched.
bool ParseProcessorDescription(std::string_view text, ProcessorDescription* out, std::string* error) {
  ProcessorDescription d;
  std::istringstream lines{std::string(text)};
  std::string line;
  int number = 0;
  // Returns false so that a branch can report and leave in one statement. It captures `number` by
  // reference and so names the line being read.
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    // Cuts at the first # wherever it stands, so no value can contain that character.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string key;
    // Blank and comment-only lines are skipped after being counted, which keeps the line numbers
    // in errors true to the text.
    if (!(words >> key)) continue;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    // Accepts exactly one argument, with both limits included. The value is stored before the
    // range is checked, so it counts only if the result is true.
    auto one = [&](long long* value, long long min, long long max) {
      return args.size() == 1 && ParseInt(args[0], value) && *value >= min && *value <= max;
    };
    long long v = 0;
    if (key == "controller") {
      if (args.size() != 1) return fail("controller needs a name");
      d.controller = args[0];
    } else if (key == "protocol") {
      if (args.size() != 1 || (args[0] != "sda" && args[0] != "i2c")) return fail("protocol is sda or i2c");
      d.speaksI2C = args[0] == "i2c";
    } else if (key == "crc" || key == "i2c-header" || key == "i2c-idle-ack") {
      bool flag = false;
      if (args.size() != 1 || !ParseSwitch(args[0], &flag)) return fail(key + " is on or off");
      (key == "crc" ? d.crc : key == "i2c-header" ? d.i2cHeader : d.i2cIdleAck) = flag;
    } else if (key == "serial") {
      if (!one(&v, 0, 0xFFFFFFFFll)) return fail("bad serial number");
      d.serial = std::uint32_t(v);
    } else if (key == "hybrid" || key == "manufacturer" || key == "product" || key == "extra-memories" ||
               key == "sw-interface-version") {
      // The last case of the choice below takes both extra-memories and sw-interface-version: they
      // set the same field, the later line wins, and the writer uses the first name.
      if (!one(&v, 0, 255)) return fail("bad " + key);
      (key == "hybrid"         ? d.hybrid
       : key == "manufacturer" ? d.manufacturer
       : key == "product"      ? d.product
                               : d.extraMemories) = int(v);
    } else if (key == "library") {
      if (!one(&v, 0, 32767)) return fail("bad library");
      d.library = int(v);
    } else if (key == "controller-version") {
      if (!one(&v, 0, 15)) return fail("bad controller-version");
      d.controllerVersion = int(v);
    } else if (key == "speed-code") {
      if (!one(&v, 0, 8)) return fail("bad speed-code");
      d.speedCode = int(v);
    } else if (key == "library-version" || key == "algorithm-version") {
      if (!one(&v, 0, 65535)) return fail("bad " + key);
      (key == "library-version" ? d.libraryVersion : d.algorithmVersion) = int(v);
    } else if (key == "static-mode") {
      // Parses straight into the description, which is harmless because a failure discards `d` as
      // a whole.
      if (args.size() != 1 || !ParseSwitch(args[0], &d.staticMode)) return fail("static-mode is on or off");
    } else if (key == "chip-name") {
      // Arguments are split at white space, so a name containing a space arrives as two and is
      // refused.
      if (args.size() != 1 || args[0].size() > 15) return fail("chip-name has up to 15 characters");
      d.chipName = args[0];
    } else if (key == "chip-version") {
      if (args.size() != 3) return fail("chip-version needs three numbers");
      for (int i = 0; i < 3; ++i) {
        if (!ParseInt(args[std::size_t(i)], &v) || v < 0 || v > 255) return fail("bad chip-version");
        d.chipVersion[std::size_t(i)] = int(v);
      }
    } else if (key == "valid") {
      // Flags that are not given keep their defaults: `valid 1 0` sets the first two and leaves
      // the rest.
      if (args.empty() || args.size() > 6) return fail("valid takes up to six flags");
      for (std::size_t i = 0; i < args.size(); ++i) {
        bool flag = false;
        if (!ParseSwitch(args[i], &flag)) return fail("bad valid flag");
        d.valid[i] = flag;
      }
    } else if (key == "nv-page" || key == "ram-page" || key == "plain-page") {
      // A KC155 takes its 14-bit page addresses; a KC152 word addresses (bank x 512 + word) of up to 64
      // bytes and registers up to 511; every other part pages 0 to 127.
      const bool kc155 = d.controller == "KC155", kc152 = d.controller == "KC152";
      const std::size_t most = kc152 ? 64 : 32;
      // The page number is among the arguments, hence the one extra. A page without bytes is
      // accepted.
      if (args.empty() || args.size() > most + 1)
        return fail(key + " needs a page and up to " + std::to_string(most) + " bytes");
      PageContents page;
      page.nonVolatile = key == "nv-page";
      page.plain = key == "plain-page";
      if (page.plain && !kc155) return fail("plain-page is a KC155 setting");
      // The limits are inclusive: 16383 is the largest 14-bit address, and 2047 is word 511 of
      // bank 3, as 3 * 512 + 511.
      const long long last = kc155 ? 16383 : kc152 ? (page.nonVolatile ? 2047 : 511) : 127;
      if (!ParseInt(args[0], &v) || v < 0 || v > last) return fail("bad page number");
      page.page = int(v);
      for (std::size_t i = 1; i < args.size(); ++i) {
        long long byte = 0;
        // Bytes are read as hex without a prefix, unlike the page number before them: `nv-page 10
        // 10` puts the byte 16 on page 10.
        if (!ParseInt(args[i], &byte, 16) || byte < 0 || byte > 255) return fail("bad byte " + args[i]);
        page.bytes.push_back(std::uint8_t(byte));
      }
      // Pages are kept in the order given, repeats included. KC155Chip copies them in that order,
      // so for one page of the same kind the later line overwrites the earlier.
      d.pages.push_back(std::move(page));
    } else if (key == "parameter-spaces") {
      if (args.empty() || !ParseInt(args[0], &v) || v < 0 || v > ParameterSpaces::kMaxSlots)
        return fail("parameter-spaces needs a count from 0 to 23");
      // The count is among the arguments, so one is taken off; the cast keeps the comparison
      // signed.
      if (static_cast<long long>(args.size()) - 1 > v) return fail("more parameter-space slots than spaces");
      d.parameterSpaces.count = int(v);
      // Slots not listed stay kPassed: `parameter-spaces 3 5 7` gives 5, 7 and kPassed.
      d.parameterSpaces.slots.assign(std::size_t(v), ParameterSpaces::kPassed);
      for (std::size_t i = 1; i < args.size(); ++i) {
        long long slot = 0;
        if (!ParseInt(args[i], &slot) || slot < 0 || slot > 1023) return fail("bad parameter-space slot " + args[i]);
        d.parameterSpaces.slots[i - 1] = int(slot);
      }
    } else if (key == "log-format") {
      if (args.size() != 1 || (args[0] != "newer" && args[0] != "older")) return fail("log-format is newer or older");
      d.newerLogFormat = args[0] == "newer";
    } else if (key == "log-header" || key == "level-detectors" || key == "trimmer-levels") {
      // Most values per line for each of the three keys. A repeated line replaces the earlier list
      // instead of extending it.
      const std::size_t most = key == "log-header" ? 6 : key == "level-detectors" ? 17 : 6;
      if (args.empty() || args.size() > most) return fail(key + " takes up to " + std::to_string(most) + " values");
      std::vector<std::uint32_t> values;
      for (const std::string& a : args) {
        if (!ParseInt(a, &v) || v < 0 || v > 0xFFFFF) return fail("bad 20-bit value " + a);
        values.push_back(std::uint32_t(v));
      }
      if (key == "log-header")
        d.logHeader.assign(values.begin(), values.end());
      else
        (key == "level-detectors" ? d.levelDetectors : d.trimmerLevels) = values;
    } else if (key == "log-entry") {
      long long f[7] = {};
      if (args.size() != 7) return fail("log-entry needs seven fields");
      for (std::size_t i = 0; i < 7; ++i)
        if (!ParseInt(args[i], &f[i]) || f[i] < 0 || f[i] > 255) return fail("bad log-entry field " + args[i]);
      // The braced list fills the entry by position, so the order of the fields in the text, in
      // LogEntry and in the writer must agree.
      d.logEntries.push_back({int(f[0]), int(f[1]), int(f[2]), int(f[3]), int(f[4]), int(f[5]), int(f[6])});
    } else if (key == "tables") {
      if (args.size() != 1 || args[0] != "blank") return fail("tables takes blank");
      d.blankTables = true;
    } else if (key == "table") {
      TableContents table;
      long long first = 0;
      // A line with no words after the first-word number is accepted. The table number is checked
      // before `v` is reused for the words.
      if (args.size() < 2 || !ParseInt(args[0], &v) || v < 0 || v > 1 || !ParseInt(args[1], &first) || first < 0)
        return fail("table needs a table (0 or 1), a first word and words");
      table.table = int(v);
      // Clipped so that it fits an int; the check that follows uses the unclipped value.
      table.first = int(std::min<long long>(first, kTableWords));
      // The two leading arguments are not words, hence the 2 taken off. A first word of 2040
      // leaves room for 8 words, and 2049 fails even with none.
      if (first + static_cast<long long>(args.size()) - 2 > kTableWords)
        return fail("a table holds " + std::to_string(kTableWords) + " words");
      for (std::size_t i = 2; i < args.size(); ++i) {
        if (!ParseInt(args[i], &v) || v < 0 || v > 0xFFFFF) return fail("bad 20-bit value " + args[i]);
        table.words.push_back(std::uint32_t(v));
      }
      d.tables.push_back(std::move(table));
    } else if (key == "table-status") {
      // Starts from defaults on each line, so the last table-status line replaces an earlier one
      // completely and settings of the two do not mix.
      TableStatus status;
      if (args.size() == 1 && args[0] == "busy-forever") {
        status.busyForever = true;
      } else if (args.size() == 2 && args[0] == "busy") {
        // The count must lie between 0 and 1000000. The word `busy` without a count falls through
        // to the number case and is refused there.
        if (!ParseInt(args[1], &v) || v < 0 || v > 1000000) return fail("bad busy count " + args[1]);
        status.busyPolls = int(v);
      } else if (one(&v, 0, 0xFFFFF)) {
        status.answer = std::uint32_t(v);
      } else {
        return fail("table-status is a 20-bit word, busy K or busy-forever");
      }
      d.tableStatus = status;
    } else {
      // An unknown key is an error and is not skipped, so a misspelt setting cannot quietly leave
      // a default in place.
      return fail("unknown setting " + key);
    }
  }
  *out = std::move(d);
  return true;
}

// Reads the whole file before parsing. An empty file is valid and gives the default description.
// Parse errors carry the line number but not the path.
bool LoadProcessorDescription(const std::string& path, ProcessorDescription* out, std::string* error) {
  std::ifstream file(path);
  if (!file) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  std::stringstream text;
  text << file.rdbuf();
  return ParseProcessorDescription(text.str(), out, error);
}

// Single settings are written even when they hold defaults, so the text does not depend on the
// defaults of whoever reads it; most lists are left out when empty.
std::string WriteProcessorDescription(const ProcessorDescription& d) {
  std::ostringstream out;
  auto onOff = [](bool flag) { return flag ? "on" : "off"; };
  // The controller goes first because the parser needs it to choose the limits for the page lines
  // further down.
  out << "controller " << d.controller << "\n"
      << "protocol " << (d.speaksI2C ? "i2c" : "sda") << "\n"
      << "crc " << onOff(d.crc) << "\n"
      << "serial " << d.serial << "\n"
      << "hybrid " << d.hybrid << "\n"
      << "manufacturer " << d.manufacturer << "\n"
      << "library " << d.library << "\n"
      << "product " << d.product << "\n"
      << "controller-version " << d.controllerVersion << "\n"
      << "speed-code " << d.speedCode << "\n"
      << "extra-memories " << d.extraMemories << "\n"
      << "library-version " << d.libraryVersion << "\n"
      << "algorithm-version " << d.algorithmVersion << "\n"
      << "static-mode " << onOff(d.staticMode) << "\n";
  // Left out when empty, since the parser demands a name after this key.
  if (!d.chipName.empty()) out << "chip-name " << d.chipName << "\n";
  out << "chip-version " << d.chipVersion[0] << " " << d.chipVersion[1] << " " << d.chipVersion[2] << "\n"
      << "valid";
  for (bool flag : d.valid) out << " " << (flag ? 1 : 0);
  out << "\n"
      << "i2c-header " << onOff(d.i2cHeader) << "\n"
      << "i2c-idle-ack " << onOff(d.i2cIdleAck) << "\n";
  for (const PageContents& page : d.pages) {
    // `plain` is tested first, so it wins if both flags are set.
    out << (page.plain ? "plain-page " : page.nonVolatile ? "nv-page " : "ram-page ") << page.page;
    // Room for a space, two hex digits and the terminating zero. The digits have no 0x, as the
    // parser expects for page bytes.
    char byte[4];
    for (std::size_t i = 0; i < page.bytes.size(); ++i) {
      std::snprintf(byte, sizeof byte, " %02X", unsigned(page.bytes[i]));
      out << byte;
    }
    out << "\n";
  }
  if (d.parameterSpaces.count > 0) {
    out << "parameter-spaces " << d.parameterSpaces.count;
    for (int slot : d.parameterSpaces.slots) out << " " << slot;
    out << "\n";
  }
  out << "log-format " << (d.newerLogFormat ? "newer" : "older") << "\n";
  // Generic because the lists differ in type. Empty ones are skipped, as the parser refuses these
  // keys without a value.
  auto values = [&](const char* key, const auto& list) {
    if (list.empty()) return;
    out << key;
    for (auto v : list) out << " " << v;
    out << "\n";
  };
  values("log-header", d.logHeader);
  for (const LogEntry& e : d.logEntries)
    out << "log-entry " << e.time << " " << e.battery << " " << e.memory << " " << e.vc << " " << e.leq << " " << e.ec
        << " " << e.streaming << "\n";
  values("level-detectors", d.levelDetectors);
  values("trimmer-levels", d.trimmerLevels);
  if (d.blankTables) out << "tables blank\n";
  for (const TableContents& table : d.tables) {
    out << "table " << table.table << " " << table.first;
    for (std::uint32_t w : table.words) out << " " << w;
    out << "\n";
  }
  const TableStatus& status = d.tableStatus;
  // One line is written, in the order of precedence: busy-forever, then a positive busy count,
  // then the answer word. If several are set, the lower ones are not saved.
  if (status.busyForever)
    out << "table-status busy-forever\n";
  else if (status.busyPolls > 0)
    out << "table-status busy " << status.busyPolls << "\n";
  else
    out << "table-status " << status.answer << "\n";
  return out.str();
}

// Writes a neighbouring file and renames it over the target, so a failed write leaves the previous
// description intact. The temporary name is fixed, so two saves to the same path must not overlap.
bool SaveProcessorDescription(const std::string& path, const ProcessorDescription& description, std::string* error) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << WriteProcessorDescription(description);
    // Flushing brings buffered write errors to light, and it also catches a file that could not be
    // opened, because the stream is then already in a failed state. The enclosing block closes the
    // file before the rename, which some platforms require.
    if (!file.flush()) {
      if (error) *error = "cannot write " + temporary;
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    if (error) *error = "cannot replace " + path;
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// The parser takes any controller name, so an unsupported one shows up here as a null result with
// *error set if given. Names must match exactly. KC101 and KC155 parts are built from the
// description alone, while a KC152 also gets its versions and static mode as options.
std::unique_ptr<SimulatedChip> MakeSimulatedChip(const ProcessorDescription& description, std::string* error) {
  if (description.controller == "KC101") return std::make_unique<KC101Chip>(description);
  if (description.controller == "KC155") return std::make_unique<KC155Chip>(description);
  if (description.controller == "KC152")
    return std::make_unique<KC152Chip>(
        description, KC152Options{description.libraryVersion, description.algorithmVersion, description.staticMode});
  if (error) *error = "no simulation of controller " + description.controller;
  return nullptr;
}

}  // namespace sim
