/*
 * Tests the registry calls and their com::reg helpers over text hive files: machine.reg for
 * HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT, user.reg for HKEY_CURRENT_USER. Most tests write
 * through one layer and read through the other, or edit or copy the file itself to check what the
 * text form carries. The folder comes from QEL_REGISTRY_DIR at the time of the call, so building
 * another TempRegistry redirects later calls to an empty folder, and destroying it restores the
 * previous one. One table of values feeds the round-trip test and both golden-file tests. The last
 * tests cover folder permissions, path selection and two processes writing at once.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "com/bstr.h"
#include "com/registry.h"
#include "temp_registry.h"

namespace fs = std::filesystem;
using com::reg::Key;
using com::testing::TempRegistry;

namespace {

// Binary mode keeps line ends as they are, so comparisons are byte for byte. A file that cannot be
// opened reads as empty.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Spells out the stored form of a string, low byte first: "1" becomes 31 00, then 00 00 for the
// NUL. A character outside the basic plane is two units and so takes four bytes.
std::vector<BYTE> Utf16Bytes(std::u16string_view text, bool withNul = true) {
  std::vector<BYTE> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  if (withNul) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// One value to be stored under HKEY_LOCAL_MACHINE. An empty name is the key's default value, and
// label identifies the case in failure messages.
struct ValueCase {
  const char* label;
  std::u16string key;
  std::u16string name;
  DWORD type;
  std::vector<BYTE> data;
};

// Everything the text form must carry unchanged: escapes, odd strings kept as
// hex, names that need encoding, empty data.
std::vector<ValueCase> ValueCases() {
  // golden.reg holds the text these cases produce, so a change here needs the same change there.
  // The odd strings have no NUL, a NUL in the middle, 3 bytes, or the lone unit 0xD800. The short
  // dword keeps its 2 bytes. The last case uses characters that mean something in the file, such
  // as the bracket that ends a key line, and a value really named "@", which must stay distinct
  // from the default value's @ line.
  return {
      {"plain", u"Software\\Plain", u"Title", REG_SZ, Utf16Bytes(u"Standard HiPro Component")},
      {"default", u"Software\\Plain", u"", REG_SZ, Utf16Bytes(u"KwoHiPro")},
      {"escapes", u"Software\\Escapes", u"quote\"back\\slash", REG_SZ,
       Utf16Bytes(u"line1\nline2\r\ttab \"q\" \\ end\x01\x7f")},
      {"unicode", u"Software\\Unicode \u00e9", u"\u00fcml\u00e4ut", REG_SZ, Utf16Bytes(u"\u20ac \U0001F600 \u00df")},
      {"empty string", u"Software\\Plain", u"Empty", REG_SZ, Utf16Bytes(u"")},
      {"no NUL", u"Software\\Odd", u"NoNul", REG_SZ, Utf16Bytes(u"abc", false)},
      {"embedded NUL", u"Software\\Odd", u"Inner", REG_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0}},
      {"odd length", u"Software\\Odd", u"OddLength", REG_SZ, {'a', 0, 'b'}},
      {"lone surrogate", u"Software\\Odd", u"Surrogate", REG_SZ, {0x00, 0xD8, 0, 0}},
      {"expand", u"Software\\Plain", u"Path", REG_EXPAND_SZ, Utf16Bytes(u"%HOME%/x")},
      {"dword", u"Software\\Numbers", u"ManID", REG_DWORD, {0x2a, 0, 0, 0}},
      {"short dword", u"Software\\Numbers", u"Short", REG_DWORD, {0x01, 0x02}},
      {"binary", u"Software\\Numbers", u"Blob", REG_BINARY, {0x00, 0xff, 0x10, 0x7f}},
      {"empty binary", u"Software\\Numbers", u"Nothing", REG_BINARY, {}},
      {"qword", u"Software\\Numbers", u"Big", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"key name needing encoding", u"Software\\100% [sure]\\a=b;c", u"@", REG_SZ, Utf16Bytes(u"at")},
  };
}

// ASSERT_EQ needs a void function, and a failure leaves this helper but not the test that called
// it.
void WriteAll(const std::vector<ValueCase>& cases) {
  for (const auto& c : cases)
    ASSERT_EQ(com::reg::WriteValue(HKEY_LOCAL_MACHINE, c.key, c.name, c.type, c.data), ERROR_SUCCESS) << c.label;
}

// Type and bytes are compared exactly, so a string that gained or lost its NUL fails here.
void ExpectAll(const std::vector<ValueCase>& cases) {
  for (const auto& c : cases) {
    auto v = com::reg::ReadValue(HKEY_LOCAL_MACHINE, c.key, c.name);
    ASSERT_TRUE(v) << c.label;
    EXPECT_EQ(v->type, c.type) << c.label;
    EXPECT_EQ(v->data, c.data) << c.label;
  }
}

class Registry : public ::testing::Test {
 protected:
  TempRegistry registry_;
};

TEST_F(Registry, ValuesSurviveTheTextFormUnchanged) {
  const auto cases = ValueCases();
  WriteAll(cases);
  // A second folder holding the same file forces a fresh parse of the text.
  TempRegistry copy;
  // QEL_REGISTRY_DIR already names copy's folder here, so the reads below use the copied file,
  // while registry_ still knows where the original lies.
  fs::copy_file(registry_.Dir() / "machine.reg", copy.Dir() / "machine.reg");
  ExpectAll(cases);
}

TEST_F(Registry, HiveTextMatchesGoldenFile) {
  WriteAll(ValueCases());
  // A key without values must appear in the text too.
  ASSERT_TRUE(com::reg::CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Plain\\Programmable") == ERROR_SUCCESS);
  EXPECT_EQ(FileText(registry_.Dir() / "machine.reg"), FileText(fs::path(QEL_REGISTRY_FIXTURES) / "golden.reg"));
}

TEST_F(Registry, GoldenFileReadsBackAsWritten) {
  // The file is put in place before the first registry call of the test, so the values can come
  // from nowhere else.
  fs::copy_file(fs::path(QEL_REGISTRY_FIXTURES) / "golden.reg", registry_.Dir() / "machine.reg");
  ExpectAll(ValueCases());
  EXPECT_TRUE(com::reg::KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Plain\\Programmable"));
}

// "[A\B\...]" of `levels` one-letter names.
std::string DeepKeyLine(std::size_t levels) {
  // Three levels give "[K\K\K]" and a line end. The first name is written up front, so the loop
  // starts at 1.
  std::string line = "[K";
  for (std::size_t i = 1; i < levels; ++i) line += "\\K";
  return line + "]\n";
}

// The same chain of names as a path for the registry calls.
std::u16string DeepPath(std::size_t levels) {
  std::u16string path = u"K";
  for (std::size_t i = 1; i < levels; ++i) path += u"\\K";
  return path;
}

// A damaged hive is refused for reading and writing, left as it is, and the
// refusal names the file, the first bad line and what is wrong with it.
TEST_F(Registry, DamagedHiveIsRefusedNamingFileLineAndFault) {
  struct Case {
    std::string text;
    int line;
    const char* what;
  };
  // The faults cover values (an open quote, too few digits, a digit that is not hex, an unknown
  // escape or type), their place before any key, and key lines (no bracket, an empty name between
  // two backslashes, a cut-off % code). The last two exceed the depth bound by one level and by
  // far.
  const Case cases[] = {
      {"[Key]\n\"v\"=s:\"unterminated\n", 2, "a value line that cannot be read"},
      {"; note\n\"before any key\"=dword:00000001\n", 2, "a value line before the first [key] line"},
      {"[Key]\n\"v\"=dword:12\n", 2, "a value line that cannot be read"},
      {"[Key]\n\n\"v\"=hex:0g\n", 3, "a value line that cannot be read"},
      {"[Key\n", 1, "a key line without its closing ']'"},
      {"[A\\\\B]\n", 1, "a key name that cannot be read"},
      {"[A%4]\n", 1, "a key name that cannot be read"},
      {"[Key]\n\"v\"=s:\"bad \\q escape\"\n", 2, "a value line that cannot be read"},
      {"[Key]\n\"v\"=text:\"x\"\n", 2, "a value line that cannot be read"},
      {"[Key]\n" + DeepKeyLine(513), 2, "a key more than 512 levels deep"},
      {"[Key]\n@=s:\"x\"\n\n" + DeepKeyLine(100000), 4, "a key more than 512 levels deep"},
  };
  const std::string file = (registry_.Dir() / "machine.reg").string();
  for (const Case& c : cases) {
    // The trace is cut to 40 characters because the longest case has about 200,000. The braces
    // below close the stream, so the text is in the file before the registry reads it.
    SCOPED_TRACE(c.text.substr(0, 40));
    { std::ofstream(file, std::ios::binary) << c.text; }
    const std::string expected = file + ", line " + std::to_string(c.line) + ": " + c.what;
    // The read just comes back empty, as for a missing value; LastHiveDamage is what tells the two
    // apart.
    EXPECT_FALSE(com::reg::ReadString(HKEY_LOCAL_MACHINE, u"Key", u"v"));
    EXPECT_EQ(com::reg::LastHiveDamage(), expected);
    // A write must fail as well, since storing the hive anew would lose the lines that could not
    // be read.
    EXPECT_EQ(com::reg::WriteDword(HKEY_LOCAL_MACHINE, u"Key", u"w", 1), ERROR_BADDB);
    EXPECT_EQ(com::reg::DescribeRegistryError(ERROR_BADDB), "the hive file is damaged: " + expected);
    // Compared inside EXPECT_TRUE, so a failure does not print both texts in full.
    EXPECT_TRUE(FileText(file) == c.text) << "the damaged file was changed";
  }
}

// Keys lie at most 512 levels deep: every call that takes a path refuses a
// deeper one, and a key at the bound is written, read back from a fresh
// parse of the file, enumerated and deleted like any other.
TEST_F(Registry, KeysDeeperThanTheBoundAreRefused) {
  // Three depths: the bound itself, one more, and one far beyond it.
  const std::u16string deepest = DeepPath(com::reg::kMaxKeyDepth);
  const std::u16string tooDeep = DeepPath(com::reg::kMaxKeyDepth + 1);
  const std::u16string farTooDeep = DeepPath(60000);
  HKEY key = nullptr;
  for (const std::u16string* path : {&tooDeep, &farTooDeep}) {
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path->c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BADKEY);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path->c_str(), 0, KEY_READ, &key), ERROR_BADKEY);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, path->c_str()), ERROR_BADKEY);
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, path->c_str()), ERROR_BADKEY);
    EXPECT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, *path, u"v", u"x"), ERROR_BADKEY);
    EXPECT_EQ(com::reg::DeleteTree(HKEY_LOCAL_MACHINE, *path), ERROR_BADKEY);
  }
  // The refusals must come before anything is stored, so not even an empty hive file may exist.
  EXPECT_FALSE(fs::exists(registry_.Dir() / "machine.reg")) << "a refused path wrote the hive";
  // Through a handle: its own depth counts, and HKEY_CLASSES_ROOT lies two below the machine root.
  Key middle = Key::Create(HKEY_LOCAL_MACHINE, DeepPath(500), KEY_ALL_ACCESS);
  ASSERT_TRUE(middle);
  // 500 levels of the handle plus 12 make 512, which is allowed; 13 make 513 and are refused.
  EXPECT_EQ(com::reg::CreateKey(middle.Get(), DeepPath(12)), ERROR_SUCCESS);
  EXPECT_EQ(com::reg::CreateKey(middle.Get(), DeepPath(13)), ERROR_BADKEY);
  // With SOFTWARE and Classes above it, 510 levels make 512 and 511 make 513.
  EXPECT_EQ(com::reg::CreateKey(HKEY_CLASSES_ROOT, DeepPath(510)), ERROR_SUCCESS);
  EXPECT_EQ(com::reg::CreateKey(HKEY_CLASSES_ROOT, DeepPath(511)), ERROR_BADKEY);
  EXPECT_EQ(com::reg::DescribeRegistryError(ERROR_BADKEY), "the key path is more than 512 levels deep");

  ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, deepest, u"v", u"bottom"), ERROR_SUCCESS);
  // From here on the calls work on the copy, so the deepest key has to come from parsing the file.
  TempRegistry copy;
  fs::copy_file(registry_.Dir() / "machine.reg", copy.Dir() / "machine.reg");
  EXPECT_EQ(com::reg::ReadString(HKEY_LOCAL_MACHINE, deepest, u"v"), u"bottom");
  // Level 511 has a single child, the key at the bound.
  EXPECT_EQ(com::reg::SubKeyNames(HKEY_LOCAL_MACHINE, DeepPath(511)), std::vector<std::u16string>{u"K"});
  // Deleting from the first level takes the whole chain of 512 keys with it.
  EXPECT_EQ(com::reg::DeleteTree(HKEY_LOCAL_MACHINE, u"K"), ERROR_SUCCESS);
  EXPECT_FALSE(com::reg::KeyExists(HKEY_LOCAL_MACHINE, u"K"));
}

TEST_F(Registry, HandEditedHiveWithBlanksAndCommentsReads) {
  {
    // Mixes CRLF and LF line ends, indentation and blanks after the content. Blanks around a line
    // are dropped, but those inside the quotes belong to the value, as " padded " shows. The block
    // closes the file before the first read.
    std::ofstream(registry_.Dir() / "machine.reg", std::ios::binary)
        << "; edited by hand\r\n\r\n  [SOFTWARE\\Dravik\\QEL]  \r\n\t\"AnyLocation\"=dword:00000001 \r\n"
           "@=s:\" padded \"\n";
  }
  EXPECT_EQ(com::reg::ReadDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL", u"AnyLocation"), 1u);
  EXPECT_EQ(com::reg::ReadString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL", u""), u" padded ");
}

TEST_F(Registry, NamesFoldCaseButKeepIt) {
  // Stores the first spelling, which later writes and lookups in other cases must find and leave
  // as it is.
  ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL", u"Title", u"one"), ERROR_SUCCESS);
  EXPECT_EQ(com::reg::ReadString(HKEY_LOCAL_MACHINE, u"software\\DRAVIK\\qel", u"TITLE"), u"one");
  // Writing under another case replaces the value and keeps the first spelling.
  ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, u"Software\\dravik\\Qel", u"title", u"two"), ERROR_SUCCESS);
  EXPECT_EQ(com::reg::SubKeyNames(HKEY_LOCAL_MACHINE, u"software"), std::vector<std::u16string>{u"Dravik"});
  Key key = Key::Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL");
  char16_t name[16];
  // On input the length is the room in the buffer, on output the length of the name without its
  // NUL: 5 for "Title".
  DWORD length = 16;
  ASSERT_EQ(RegEnumValue(key.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, length), u"Title");
  EXPECT_EQ(com::reg::ReadString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL", u"Title"), u"two");
}

TEST_F(Registry, DefaultValueIsTheUnnamedOne) {
  Key key = Key::Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\K");
  DWORD size = 0;
  // A new key exists without a default value, so the query must not report an empty string.
  EXPECT_EQ(RegQueryValueEx(key.Get(), nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  const auto data = Utf16Bytes(u"dflt");
  // A null name and an empty one both mean the default value; this test sets it with the first and
  // queries and deletes it with the second.
  ASSERT_EQ(RegSetValueEx(key.Get(), nullptr, 0, REG_SZ, data.data(), data.size()), ERROR_SUCCESS);
  EXPECT_EQ(com::reg::ReadString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\K", u""), u"dflt");
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueEx(key.Get(), u"", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // "dflt" and its NUL are 5 units of 2 bytes. Passing no buffer asks for the size and succeeds.
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(RegDeleteValue(key.Get(), u""), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(key.Get(), u""), ERROR_FILE_NOT_FOUND);
}

// "12345" with its NUL takes 12 bytes. With room for 4 the call fails but still reports the size
// and type, so a caller can retry with a large enough buffer.
TEST_F(Registry, QueryReportsSizeAndMoreData) {
  ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, u"K", u"v", u"12345"), ERROR_SUCCESS);
  Key key = Key::Open(HKEY_LOCAL_MACHINE, u"K");
  BYTE buffer[64];
  DWORD size = 4, type = 0;
  EXPECT_EQ(RegQueryValueEx(key.Get(), u"v", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(type, REG_SZ);
  // size now holds the 12 reported above and is set back to the real room in the buffer.
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueEx(key.Get(), u"v", nullptr, &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 12u);
  // A buffer without a size is refused, as its length would be unknown.
  EXPECT_EQ(RegQueryValueEx(key.Get(), u"v", nullptr, &type, buffer, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueEx(key.Get(), u"missing", nullptr, &type, buffer, &size), ERROR_FILE_NOT_FOUND);
}

// Numbers are read as 4 bytes whatever their registry type.
TEST_F(Registry, FourByteReadIgnoresTheType) {
  // What decides is the length. "1" with its NUL is 31 00 00 00 and reads as 0x31; "12" has 6
  // bytes and a two-byte binary is too short, so both give no number.
  struct Case {
    DWORD type;
    std::vector<BYTE> data;
    std::optional<DWORD> expected;
  } cases[] = {
      {REG_DWORD, {1, 0, 0, 0}, 1},  {REG_SZ, Utf16Bytes(u"1"), 0x31},  // "1" and its NUL: exactly 4 bytes
      {REG_BINARY, {2, 0, 0, 0}, 2}, {REG_SZ, Utf16Bytes(u"12"), std::nullopt}, {REG_BINARY, {1, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The same value is overwritten in each round, so its type changes along with its data.
    ASSERT_EQ(com::reg::WriteValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL", u"AnyLocation", c.type, c.data),
              ERROR_SUCCESS);
    EXPECT_EQ(com::reg::ReadDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL", u"AnyLocation"), c.expected);
  }
  ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL", u"AnyLocation", u"12"), ERROR_SUCCESS);
  Key key = Key::Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL");
  BYTE four[4];
  DWORD size = 4;
  // The plain call agrees with the helper: 6 bytes do not fit into 4.
  EXPECT_EQ(RegQueryValueEx(key.Get(), u"AnyLocation", nullptr, nullptr, four, &size), ERROR_MORE_DATA);
  EXPECT_FALSE(com::reg::ReadDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL", u"Missing"));
}

TEST_F(Registry, EnumeratesSubkeysInNameOrder) {
  // Created out of order, so the sorted result cannot come from the order of creation. Case is
  // ignored in sorting, which puts "Aa" between "a" and "b", and the brace sorts after the
  // letters. The names themselves keep their case.
  for (const char16_t* name : {u"b", u"C", u"a", u"{1BC285B1-A10E-11d3-B796-00104B6EFA25}", u"Aa"})
    ASSERT_EQ(com::reg::CreateKey(HKEY_LOCAL_MACHINE, std::u16string(u"SOFTWARE\\Dravik\\QEL\\Programmers\\") + name),
              ERROR_SUCCESS);
  EXPECT_EQ(com::reg::SubKeyNames(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL\\Programmers"),
            (std::vector<std::u16string>{u"a", u"Aa", u"b", u"C", u"{1BC285B1-A10E-11d3-B796-00104B6EFA25}"}));

  Key key = Key::Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL\\Programmers");
  char16_t name[8];
  // Index 1 is "Aa". The room must include the NUL, so 2 is too little and 3 is enough, while the
  // length handed back is 2 without the NUL.
  DWORD length = 2;
  EXPECT_EQ(RegEnumKeyEx(key.Get(), 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  length = 3;
  EXPECT_EQ(RegEnumKeyEx(key.Get(), 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(std::u16string(name), u"Aa");
  length = 8;
  // Five subkeys have the indexes 0 to 4, so 5 ends the enumeration.
  EXPECT_EQ(RegEnumKeyEx(key.Get(), 5, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  DWORD subKeys = 0, maxSubKey = 0, values = 9;
  ASSERT_EQ(RegQueryInfoKey(key.Get(), nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, nullptr,
                            nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 5u);
  // The longest name is the GUID: 32 digits, 4 hyphens and 2 braces, with no NUL counted.
  EXPECT_EQ(maxSubKey, 38u);
  EXPECT_EQ(values, 0u);
}

// Unlike subkeys, values are not sorted: LibraryID was set last and stays behind Title.
TEST_F(Registry, EnumeratesValuesInTheOrderSet) {
  Key key = Key::Create(HKEY_LOCAL_MACHINE, u"Lib");
  ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, u"Lib", u"", u"VeltaroLibrary3"), ERROR_SUCCESS);
  ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, u"Lib", u"Title", u"VeltaroLibrary3"), ERROR_SUCCESS);
  ASSERT_EQ(com::reg::WriteDword(HKEY_LOCAL_MACHINE, u"Lib", u"LibraryID", 40000), ERROR_SUCCESS);
  struct Expected {
    std::u16string name;
    DWORD type;
    // Sizes are in bytes: "VeltaroLibrary3" has 15 characters, and with the NUL that is 16 units
    // or 32 bytes.
    DWORD size;
  } expected[] = {{u"", REG_SZ, 32}, {u"Title", REG_SZ, 32}, {u"LibraryID", REG_DWORD, 4}};
  for (DWORD i = 0; i < 3; ++i) {
    char16_t name[32];
    DWORD length = 32, type = 0, size = 0;
    ASSERT_EQ(RegEnumValue(key.Get(), i, name, &length, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), expected[i].name);
    EXPECT_EQ(type, expected[i].type);
    EXPECT_EQ(size, expected[i].size);
  }
  char16_t name[32];
  DWORD length = 32;
  EXPECT_EQ(RegEnumValue(key.Get(), 3, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  DWORD values = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKey(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, &maxName,
                            &maxData, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 3u);
  // The longest name, "LibraryID", counts 9 characters without a NUL, while the largest data size
  // below is in bytes and includes it.
  EXPECT_EQ(maxName, 9u);
  EXPECT_EQ(maxData, 32u);
}

TEST_F(Registry, DeletesKeysAndTrees) {
  ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL\\Libraries\\{x}", u"", u"L"),
            ERROR_SUCCESS);
  ASSERT_EQ(com::reg::CreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL\\Libraries\\{x}\\Sub"), ERROR_SUCCESS);
  Key libraries = Key::Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL\\Libraries", KEY_READ);
  // Opened before the deletions, so that the handle can be tried after its key is gone.
  Key entry = Key::Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL\\Libraries\\{x}", KEY_ALL_ACCESS);

  EXPECT_EQ(RegDeleteKey(libraries.Get(), u"{x}"), ERROR_ACCESS_DENIED);  // it has a subkey
  // The path may have several parts, and "sub" finds "Sub" because case is folded. Deleting it a
  // second time reports that it is missing.
  EXPECT_EQ(RegDeleteKey(libraries.Get(), u"{x}\\sub"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(libraries.Get(), u"{x}\\sub"), ERROR_FILE_NOT_FOUND);
  // Puts two levels back below {x}, so the tree deletion has to go deeper than direct children.
  // Its {X} also relies on case folding.
  ASSERT_EQ(com::reg::CreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL\\Libraries\\{x}\\Sub\\Deeper"),
            ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(libraries.Get(), u"{X}"), ERROR_SUCCESS);
  EXPECT_TRUE(com::reg::KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL\\Libraries"));
  EXPECT_FALSE(com::reg::KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL\\Libraries\\{x}"));

  // A handle outlives its key but no longer reaches it.
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(entry.Get(), nullptr, nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueEx(entry.Get(), u"v", 0, REG_BINARY, nullptr, 0), ERROR_KEY_DELETED);
  // The helper treats a missing tree as done, where RegDeleteKey above reported a missing key. An
  // empty path is refused, so it cannot clear a whole root.
  EXPECT_EQ(com::reg::DeleteTree(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nothing"), ERROR_SUCCESS);
  EXPECT_EQ(com::reg::DeleteTree(HKEY_LOCAL_MACHINE, u""), ERROR_INVALID_PARAMETER);
  // A predefined root cannot be deleted through an empty path.
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, u""), ERROR_ACCESS_DENIED);
}

// With a null subkey, RegDeleteTree removes the values and subkeys of the handle's key but leaves
// the key itself in place.
TEST_F(Registry, DeleteTreeWithoutSubkeyEmptiesTheKey) {
  ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, u"K", u"v", u"x"), ERROR_SUCCESS);
  ASSERT_EQ(com::reg::CreateKey(HKEY_LOCAL_MACHINE, u"K\\A\\B"), ERROR_SUCCESS);
  Key key = Key::Open(HKEY_LOCAL_MACHINE, u"K", KEY_ALL_ACCESS);
  ASSERT_EQ(RegDeleteTree(key.Get(), nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(com::reg::KeyExists(HKEY_LOCAL_MACHINE, u"K"));
  EXPECT_TRUE(com::reg::SubKeyNames(HKEY_LOCAL_MACHINE, u"K").empty());
  EXPECT_FALSE(com::reg::ReadString(HKEY_LOCAL_MACHINE, u"K", u"v"));
}

TEST_F(Registry, ClassesRootIsTheMachineClassesKey) {
  ASSERT_EQ(com::reg::WriteString(HKEY_CLASSES_ROOT, u"Qel.Core2\\CLSID", u"", u"{4689781D}"), ERROR_SUCCESS);
  // The same data is reached by its full path in the machine hive, and the check below shows that
  // the user hive did not receive it.
  EXPECT_EQ(com::reg::ReadString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\Qel.Core2\\CLSID", u""), u"{4689781D}");
  EXPECT_FALSE(com::reg::KeyExists(HKEY_CURRENT_USER, u"SOFTWARE\\Classes\\Qel.Core2"));
  // The first write to the user hive creates its own file, and the key does not show up under the
  // machine root.
  ASSERT_EQ(com::reg::WriteString(HKEY_CURRENT_USER, u"Software\\QUORIX\\CommonConfig", u"BURNALWAYS", u"1"),
            ERROR_SUCCESS);
  EXPECT_TRUE(fs::exists(registry_.Dir() / "user.reg"));
  EXPECT_FALSE(com::reg::KeyExists(HKEY_LOCAL_MACHINE, u"Software\\QUORIX"));
}

TEST_F(Registry, RootsExistInAnEmptyRegistry) {
  // The root opens although no hive file exists yet. Opening and listing it must not create one,
  // which the checks below confirm.
  Key classes = Key::Open(HKEY_CLASSES_ROOT, u"", KEY_ALL_ACCESS);
  ASSERT_TRUE(classes);
  EXPECT_TRUE(com::reg::SubKeyNames(HKEY_CLASSES_ROOT, u"").empty());
  EXPECT_FALSE(fs::exists(registry_.Dir() / "machine.reg"));
  EXPECT_FALSE(com::reg::KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
  // A value set through the root's handle creates SOFTWARE\Classes.
  ASSERT_EQ(RegSetValueEx(classes.Get(), u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>("\1\0\0\0"), 4),
            ERROR_SUCCESS);
  // The four bytes set above are stored low byte first and so read as 1.
  EXPECT_EQ(com::reg::ReadDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes", u"v"), 1u);
}

// Rights are fixed when a handle is opened and checked on later calls: the read-only handle cannot
// set, delete or create, and the write-only one cannot query.
TEST_F(Registry, HandlesKeepTheirAccess) {
  ASSERT_EQ(com::reg::CreateKey(HKEY_LOCAL_MACHINE, u"K"), ERROR_SUCCESS);
  Key readOnly = Key::Open(HKEY_LOCAL_MACHINE, u"K", KEY_READ);
  const BYTE one[4] = {1, 0, 0, 0};
  EXPECT_EQ(RegSetValueEx(readOnly.Get(), u"v", 0, REG_DWORD, one, 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(readOnly.Get(), u"v"), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyEx(readOnly.Get(), u"New", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
            ERROR_ACCESS_DENIED);
  Key writeOnly = Key::Open(HKEY_LOCAL_MACHINE, u"K", KEY_WRITE);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(writeOnly.Get(), u"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);

  // The disposition tells the two outcomes of RegCreateKeyEx apart: a new key, or one that was
  // there before.
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(writeOnly.Get(), u"New", 0, nullptr, 0, KEY_READ, nullptr, &sub, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
  // The read-only handle succeeds this time, because "new" folds to the existing "New" and the key
  // is merely opened.
  ASSERT_EQ(RegCreateKeyEx(readOnly.Get(), u"new", 0, nullptr, 0, KEY_READ, nullptr, &sub, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
  // A handle that was already closed is recognised and rejected. Closing a predefined root
  // succeeds instead and leaves it usable, as the next call shows.
  EXPECT_EQ(RegCloseKey(sub), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"K\\Missing", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
  // sub still held the closed handle, so the null shows that a failed open resets it.
  EXPECT_EQ(sub, nullptr);
}

TEST_F(Registry, UnwritableFolderIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  // Written while the folder is still writable, so that there is an old value to compare with
  // later.
  ASSERT_EQ(com::reg::WriteDword(HKEY_LOCAL_MACHINE, u"K", u"v", 7), ERROR_SUCCESS);
  fs::permissions(registry_.Dir(), fs::perms::owner_read | fs::perms::owner_exec);
  // The refused write must leave the stored 7 untouched and readable.
  EXPECT_EQ(com::reg::WriteDword(HKEY_LOCAL_MACHINE, u"K", u"v", 8), ERROR_ACCESS_DENIED);
  EXPECT_EQ(com::reg::ReadDword(HKEY_LOCAL_MACHINE, u"K", u"v"), 7u);
  fs::permissions(registry_.Dir(), fs::perms::owner_all);
}

TEST_F(Registry, MissingFolderIsCreatedOnFirstWrite) {
  // This folder lies two levels below the temporary one, so it is removed together with it. The
  // variable is set directly; registry_ puts the value from before the test back when it is
  // destroyed.
  const fs::path nested = registry_.Dir() / "a" / "b";
  ::setenv("QEL_REGISTRY_DIR", nested.c_str(), 1);
  // Reading from a folder that does not exist finds nothing and must not create it.
  EXPECT_FALSE(com::reg::ReadDword(HKEY_CURRENT_USER, u"K", u"v"));
  EXPECT_FALSE(fs::exists(nested));
  ASSERT_EQ(com::reg::WriteDword(HKEY_CURRENT_USER, u"K", u"v", 3), ERROR_SUCCESS);
  EXPECT_TRUE(fs::exists(nested / "user.reg"));
  EXPECT_EQ(com::reg::ReadDword(HKEY_CURRENT_USER, u"K", u"v"), 3u);
}

// Checks the order of preference for the user hive: the named folder, then XDG_CONFIG_HOME, then
// .config under HOME. Each ScopedEnv puts back the value it found, and they are destroyed in
// reverse order, so the environment ends as it began.
TEST(RegistryPaths, FollowTheEnvironment) {
  TempRegistry registry;
  EXPECT_EQ(com::reg::MachineHivePath(), (registry.Dir() / "machine.reg").string());
  EXPECT_EQ(com::reg::UserHivePath(), (registry.Dir() / "user.reg").string());
  // Hides the folder set by registry, without which the fallbacks below would not be reached.
  com::testing::ScopedEnv noDir("QEL_REGISTRY_DIR", nullptr);
  {
    com::testing::ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(com::reg::UserHivePath(), "/xdg/quorix/user.reg");
  }
  com::testing::ScopedEnv noXdg("XDG_CONFIG_HOME", nullptr);
  com::testing::ScopedEnv home("HOME", "/home/fitter");
  EXPECT_EQ(com::reg::UserHivePath(), "/home/fitter/.config/quorix/user.reg");
  // Without a folder named, the machine hive is the one of the runtime's own
  // prefix: <prefix>/lib/libcomrt.so gives <prefix>/etc/quorix.
  Dl_info runtime{};
  // dladdr names the file that holds RegCloseKey, and going up twice drops the file name and its
  // lib folder.
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&RegCloseKey), &runtime), 0);
  const fs::path prefix = fs::path(runtime.dli_fname).parent_path().parent_path();
  EXPECT_EQ(com::reg::MachineHivePath(), (prefix / "etc/quorix/machine.reg").string());
}

TEST(RegistryPaths, AChosenMachineHiveWinsOverTheEnvironment) {
  TempRegistry registry;
  const fs::path chosen = registry.Dir() / "prefix/etc/quorix/machine.reg";
  // This setting outlives the call and takes precedence over QEL_REGISTRY_DIR for the machine
  // hive; the user hive keeps following the variable.
  com::reg::UseMachineHive(chosen.string());
  EXPECT_EQ(com::reg::MachineHivePath(), chosen.string());
  EXPECT_EQ(com::reg::UserHivePath(), (registry.Dir() / "user.reg").string());
  ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QUORIX", u"v", u"x"), ERROR_SUCCESS);
  // The folders above the chosen file did not exist, so the write had to create them.
  EXPECT_TRUE(fs::exists(chosen));
  // An empty path withdraws the choice. The value written before then no longer appears, since it
  // lies in the other file.
  com::reg::UseMachineHive({});
  EXPECT_EQ(com::reg::MachineHivePath(), (registry.Dir() / "machine.reg").string());
  EXPECT_FALSE(com::reg::ReadString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QUORIX", u"v"));
}

// Two processes changing one hive at once: every write of both survives.
TEST_F(Registry, ConcurrentWritersLoseNothing) {
  constexpr int kWrites = 150;
  // The pipe is a starting gate. A read ends when no process holds the write end any more, so each
  // child closes its own copy first and then waits for the parent, which lets both begin writing
  // at about the same time.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    // The children inherit QEL_REGISTRY_DIR and so work on the same hive file as the parent.
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      ::close(gate[1]);
      char byte;
      (void)!::read(gate[0], &byte, 1);  // returns when the parent closes the pipe
      // Failures are counted rather than asserted, because the parent sees just the exit status.
      // The child ends with _exit, which skips destructors; otherwise registry_ in the child would
      // remove the folder while the others still use it.
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        // Process and round make the name unique, such as "w1_42", so no write replaces another
        // and a lost one shows up in the counts.
        const std::u16string name = com::FromUtf8("w" + std::to_string(c) + "_" + std::to_string(i));
        // Both the shared key and a key of each writer's own.
        failures += com::reg::WriteDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", name, i) != ERROR_SUCCESS;
        failures += com::reg::CreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Own" + com::FromUtf8(std::to_string(c)) +
                                                                u"\\" + name) != ERROR_SUCCESS;
      }
      ::_exit(failures ? 1 : 0);
    }
  }
  ::close(gate[0]);
  ::close(gate[1]);
  // Both children must have finished before the hive is checked. One that was killed by a signal
  // fails the WIFEXITED check.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  Key shared = Key::Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared");
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKey(shared.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                            nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // Two writers with 150 values each must leave 300 in the shared key.
  EXPECT_EQ(values, 2u * kWrites);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(com::reg::SubKeyNames(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Own" + com::FromUtf8(std::to_string(c))).size(),
              static_cast<std::size_t>(kWrites));
    // Samples the rounds 0, 37, 74, 111 and 148 of both writers; the value stored is the number of
    // the round.
    for (int i = 0; i < kWrites; i += 37) {
      const std::u16string name = com::FromUtf8("w" + std::to_string(c) + "_" + std::to_string(i));
      EXPECT_EQ(com::reg::ReadDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", name), static_cast<DWORD>(i));
    }
  }
  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(registry_.Dir()))
    EXPECT_TRUE(entry.path().filename() == "machine.reg" || entry.path().filename() == "machine.reg.lock")
        << entry.path();
}

}  // namespace
