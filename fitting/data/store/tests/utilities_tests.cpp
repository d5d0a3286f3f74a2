/*
 * Checks the small helpers for texts, numbers, dates, arrays, the registry, starting programs and
 * naming devices, mostly as tables of inputs and expected results. The helpers do not depend on
 * each other, so each test sets up what it needs. The registry test works on a temporary registry,
 * and the device test fills the item table of a data module, because the descriptions are put
 * together from item names.
 */
#include "store/utilities.h"

#include <gtest/gtest.h>

#include "com/registry.h"
#include "temp_registry.h"

namespace fitting::store {
namespace {

TEST(Utilities, SerialNumberDashes) {
  struct Case {
    const char* in;
    int company;
    const char* inserted;
    const char* removed;
  };
  // The dash goes after the second character, for brand 17 but not for brand 6. A number that is
  // too short stays as it is, and one already dashed gets no second dash. Removal takes out only a
  // dash in third place, so "1-23" keeps its own.
  const Case cases[] = {
      {"123456", 17, "12-3456", "123456"}, {"12345678901234", 17, "12-3456789012", "12345678901234"},
      {"123", 17, "123", "123"},           {"12-3456", 17, "12-3456", "123456"},
      {"1-23", 17, "1-23", "1-23"},        {"123456", 6, "123456", "123456"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InsertSerialDash(c.in, c.company), c.inserted) << c.in;
    EXPECT_EQ(RemoveSerialDash(c.in), c.removed) << c.in;
  }
}

TEST(Utilities, NumbersVersionsAndDates) {
  // 2.25 is exact in binary, so this is a true tie, and it goes up to 2.3 where rounding to even
  // would give 2.2.
  EXPECT_DOUBLE_EQ(RoundDecimals(1, 2.25), 2.3);
  EXPECT_DOUBLE_EQ(RoundDecimals(0, -2.5), -2.0) << "the integer part, toward zero";
  EXPECT_EQ(GetVersion3("2.10.3.7"), "2.10.3");
  EXPECT_EQ(GetVersion4("2.10.3.7"), "2.10.3.7");
  EXPECT_EQ(GetVersionText("2.10.3.7", true), "2.10");
  EXPECT_EQ(GetVersionText("2.10.3.7", false), "2.10.3.7");
  EXPECT_EQ(GetVersion4(ProgramVersion()).size(), ProgramVersion().size());

  // Nineteen days across a month's end count as 1, while ten days short of a full year gives 11. A
  // start date of 0 gives 0.
  EXPECT_EQ(MonthsSince(EncodeDate(2024, 2, 20), EncodeDate(2024, 3, 10)), 1);
  EXPECT_EQ(MonthsSince(EncodeDate(2023, 3, 20), EncodeDate(2024, 3, 10)), 11);
  EXPECT_EQ(MonthsSince(0, EncodeDate(2024, 3, 10)), 0);
  // The result tells which part leads: 0 the month, 1 the day, 2 the year. A pattern with none of
  // them counts as day first.
  EXPECT_EQ(GetDateOrder("MM/dd/yyyy"), 0);
  EXPECT_EQ(GetDateOrder("yyyy-MM-dd"), 2);
  EXPECT_EQ(GetDateOrder("dd.MM.yyyy"), 1);
  EXPECT_EQ(GetDateOrder("--"), 1);
  // Digits, slash and colon stay, the point becomes the given separator, and letters and blanks
  // are dropped.
  EXPECT_EQ(LocalizeNumberText("a1.5 dB/2:3", ','), "1,5/2:3");
  EXPECT_EQ(PadTwoDigits("7"), "07");
}

TEST(Utilities, TextsAndArrays) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Outer blanks are trimmed, inner ones become underscores and slashes of either kind become
  // dashes. A name that is just "." or ".." is replaced, since it would mean a folder.
  for (const Case& c : {Case{"  Smith Jones ", "Smith_Jones"}, Case{"a\\b", "a-b"}, Case{"a/../b", "a-..-b"},
                        Case{"..", "_"}, Case{".", "_"}, Case{"", ""}})
    EXPECT_EQ(SanitizeFileName(c.in), c.out) << c.in;

  // The old entry shows that the list is replaced, not added to.
  std::vector<std::string> list{"stale"};
  SplitDelimited('\\', "C:\\Program Files\\app\\", list, true);
  EXPECT_EQ(list, (std::vector<std::string>{"C:", "Program Files", "app", ""}));
  // With false, blanks separate as well, unless they stand inside double quotes as in "b c" below.
  // The delimiter at the end gives a last empty entry either way.
  SplitDelimited('\\', "C:\\Program Files\\app\\", list, false);
  EXPECT_EQ(list, (std::vector<std::string>{"C:", "Program", "Files", "app", ""}));
  SplitDelimited(',', "a,\"b c\",d", list, false);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b c", "d"}));

  const std::uint8_t buf[] = {1, 2, 3, 2, 3};
  const std::uint8_t pat[] = {2, 3};
  // The pattern occurs at 1 and at 3, and the first place counts. An empty pattern, or one longer
  // than the buffer, gives -1.
  EXPECT_EQ(IndexOfBytes(pat, buf), 1);
  EXPECT_EQ(IndexOfBytes({}, buf), -1);
  EXPECT_EQ(IndexOfBytes(buf, pat), -1);
  const int ints[] = {4, 5, 5};
  EXPECT_EQ(IndexOfInt(5, ints), 1);
  EXPECT_EQ(IndexOfInt(6, ints), -1);
  int target[2] = {0, 0};
  // Three numbers go into room for two, so the copy must stop at the end of the target.
  CopyIntArray(ints, target);
  EXPECT_EQ(target[1], 5);
}

TEST(Utilities, RegistryValuesComeFromTheMachineKeyFirst) {
  com::testing::TempRegistry registry;
  com::reg::WriteDword(HKEY_CURRENT_USER, u"Software\\QUORIX\\Quorix_programmer", u"programmer", 5);
  com::reg::WriteDword(HKEY_CURRENT_USER, u"Software\\QUORIX\\Quorix_programmer", u"programall", 1);
  int out = -1;
  // Only the user's key exists so far, so the read falls back to it.
  EXPECT_TRUE(ReadRegValue(u"Software\\QUORIX\\Quorix_programmer", u"programmer", false, &out, false));
  EXPECT_EQ(out, 5);
  EXPECT_TRUE(ReadRegValue(u"Software\\QUORIX\\Quorix_programmer", u"programall", true, nullptr, false));
  // An unrelated value is enough: once the machine key exists, the user's key is no longer
  // consulted.
  com::reg::WriteDword(HKEY_LOCAL_MACHINE, u"Software\\QUORIX\\Quorix_programmer", u"other", 1);
  out = -1;
  EXPECT_FALSE(ReadRegValue(u"Software\\QUORIX\\Quorix_programmer", u"programmer", false, &out, false))
      << "the machine key opens, so its missing value counts as missing";
  EXPECT_EQ(out, -1);
  // The key exists under neither root, so the last argument comes back as the result.
  EXPECT_TRUE(ReadRegValue(u"Software\\QUORIX\\Nothing", u"x", true, nullptr, true));
}

TEST(Utilities, ProgramsStartWithoutAShellAndFailuresAreTold) {
  auto runner = MakeProcessRunner();
  std::vector<std::string> notices;
  auto note = [&](const std::string& m) { notices.push_back(m); };
  // A shell would start a second command at the semicolon. Here the whole text is a single
  // argument, which the program true ignores.
  RunProgram(*runner, "true", {"a; rm -rf /"}, true, note);
  EXPECT_TRUE(notices.empty());
  // A program that cannot be started does not throw; the notice gives its path and arguments
  // joined by blanks.
  RunProgram(*runner, "/nonexistent/program", {"-x"}, true, note);
  EXPECT_EQ(notices, std::vector<std::string>{"Unable to run /nonexistent/program -x"});
}

TEST(Utilities, DeviceDescriptionsByBrand) {
  Tdm dm;
  Dataset& items = dm.Table("tsitem_");
  items.CreateDataSet();
  // Each brand gets the same names, so the results differ only by how a brand arranges them.
  for (int company : {17, 5, 6}) {
    for (auto [type, id, name] : std::vector<std::tuple<int, int, const char*>>{
             {1, 0, "No model"}, {1, 10, "Model"}, {2, 20, "Tech"}, {3, 30, "Circuit"}}) {
      items.Insert();
      items["COMPANYIDNO"] = company;
      items["LANGIDNO"] = 1;
      items["TYPEIDNO"] = type;
      items["IDNO"] = id;
      items["Name"] = name;
      items.Post();
    }
  }
  items.SetIndexFieldNames("");
  struct Case {
    int company;
    DeviceIds device;
    bool serial;
    const char* want;
  };
  // Brand 17 shows the circuit alone, 6 runs from circuit to model, and 5 the other way round.
  // Model 0 gives just its own name. For brand 5 a technology without an item ends the text after
  // "Model - ", although circuit 30 has a name. The serial number follows after a blank.
  const Case cases[] = {
      {17, {10, 20, 30}, false, "Circuit"},
      {17, {0, 20, 30}, false, "No model"},
      {17, {10, 20, 30}, true, "Circuit 12-34"},
      {6, {10, 20, 30}, false, "Circuit - Tech - Model"},
      {5, {10, 20, 30}, false, "Model - Tech - Circuit"},
      {5, {10, 0, 30}, false, "Model - "},
      {5, {0, 20, 30}, true, "No model 12-34"},
  };
  for (const Case& c : cases) {
    dm.context.companyIdNo = c.company;
    EXPECT_EQ(GetDeviceDescription(dm, c.device, c.serial, "12-34"), c.want) << c.company;
  }
}

}  // namespace
}  // namespace fitting::store
