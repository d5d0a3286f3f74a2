/*
 * Tests the text lookups on small tables built in memory, and the language file on real files in
 * temporary folders. The lookup tests share a fixture in which language 2 is current and 1 is
 * English, so each expected text shows which step of the fallback supplied it. The file tests
 * write exact bytes, call the reader or writer, and compare the outcome.
 */
#include "texts/texts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <unistd.h>
#include <fstream>
#include <iterator>

#include "texts/ini_file.h"

namespace fitting::texts {
namespace {

namespace fs = std::filesystem;

void Row(store::Dataset& t, int lang, int code, const std::string& item) {
  // The table is created on the first row only; later calls add to it.
  if (!t.Active()) t.CreateDataSet();
  t.Insert();
  // The fixture does not set the company in the context, so these rows are found only while its
  // starting value is 17.
  t["COMPANYIDNO"] = 17;
  t["LANGIDNO"] = lang;
  t["Code"] = code;
  t["item"] = item;
  t.Post();
}

class TextLookups : public ::testing::Test {
 protected:
  void SetUp() override {
    dm.context.langIdNo = 2;
    dm.context.englishLangIdNo = 1;
    store::Dataset& labels = dm.Table("label_");
    // Code 10 is in both languages, 11 is empty with no English row, 12 is empty with an English
    // text, 13 is English only, 15 is an empty English row, and 14 has no row.
    Row(labels, 2, 10, "Zehn");
    Row(labels, 1, 10, "Ten");
    Row(labels, 2, 11, "");
    Row(labels, 2, 12, "");
    Row(labels, 1, 12, "Twelve");
    Row(labels, 1, 13, "Thirteen");
    Row(labels, 1, 15, "");
    Row(labels, 2, 16, "one##two##three");
    Row(dm.Table("errorhin_"), 1, 10, "Message ten");
  }
  store::Tdm dm;
  Texts texts{dm};
};

TEST_F(TextLookups, OwnLanguageThenEnglishThenTheMissingText) {
  struct Case {
    int id;
    const char* want;
  };
  const Case cases[] = {
      {10, "Zehn"},   {11, ""}, {12, "Twelve"}, {13, "Thirteen"},
      {14, "L#: 14"}, {15, ""}, {799, ""},      {16, "one\n\rtwo\n\rthree"},
  };
  // An existing but empty row counts as found, so 11 and 15 give an empty text, while 14 gives the
  // missing text. Label 799 has an empty missing text.
  for (const Case& c : cases) EXPECT_EQ(texts.GetLabelText(c.id), c.want) << c.id;
  EXPECT_EQ(texts.GetMessageText(10), "Message ten");
  EXPECT_EQ(texts.GetMessageText(799), "Update Messages, #: 799");
  dm.context.langIdNo = 1;
  EXPECT_EQ(texts.GetLabelText(11), "L#: 11") << "English itself has no row";
}

TEST(LineBreaks, MarkersBecomeLineFeedCarriageReturnAndLongTailsAreCut) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"a##b##c", "a\n\rb\n\rc"},
      {"end##", "end\n\r"},
      {"x##" + std::string(400, 'y'), "x\n\r" + std::string(300, 'y')},
      {"no marker", "no marker"},
  };
  // The case is copied because ExpandLineBreaks edits its argument in place.
  for (Case c : cases) {
    ExpandLineBreaks(c.in);
    EXPECT_EQ(c.in, c.want);
  }
}

TEST_F(TextLookups, EnglishLanguagePicturesHelpAndShellErrors) {
  store::Dataset& langs = dm.Table("lang_");
  langs.CreateDataSet();
  std::vector<std::string> notices;
  dm.context.plainMessage = [&](const std::string& m) { notices.push_back(m); };
  EXPECT_EQ(texts.GetEnglishLangId(), 1);
  // The table is open but empty, so the default 1 comes with one notice.
  EXPECT_EQ(notices.size(), 1u);
  langs.Insert();
  langs["COMPANYIDNO"] = 17;
  langs["IDNO"] = 5;
  langs["Name"] = "English";
  langs["english"] = 1;
  langs.Post();
  // The found id is returned but not stored in the context, where English stays 1; the picture row
  // below relies on that.
  EXPECT_EQ(texts.GetEnglishLangId(), 5);

  store::Dataset& pictures = dm.Table("tcds_");
  pictures.CreateDataSet();
  pictures.Insert();
  pictures["COMPANYIDNO"] = 17;
  pictures["LANGIDNO"] = 1;
  pictures["graphicIDNo"] = 3;
  pictures["image"] = "png";
  pictures.Post();
  // The picture exists only in English, so it is found by the second search.
  EXPECT_TRUE(texts.LocateImage(3));
  EXPECT_FALSE(texts.LocateImage(4));

  char pattern[] = "/tmp/help-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  EXPECT_EQ(texts.HelpFile(dir), fs::path());
  std::ofstream(dir / "171.html") << "x";
  // Company 17 and English 1 make "171.html"; the file for language 2, with its "help" prefix,
  // takes precedence once it exists.
  EXPECT_EQ(texts.HelpFile(dir), dir / "171.html");
  std::ofstream(dir / "help172.html") << "x";
  EXPECT_EQ(texts.HelpFile(dir), dir / "help172.html");
  fs::remove_all(dir);

  // Code 2 maps to message 143, which has no row here, so its missing text precedes the path. Code
  // 99 is not mapped.
  EXPECT_EQ(texts.ShellExecuteErrorText(2, "/x/help.html"), "Update Messages, #: 143\n\r/x/help.html");
  EXPECT_EQ(texts.ShellExecuteErrorText(99, ""), "");
  Row(dm.Table("label_"), 2, 1, "Fitting");
  Row(dm.Table("label_"), 2, 5, "Fit");
  // Screen state 3 selects label 5, "Fit". State 254 is outside the list, so the screen name is
  // empty but the separators stay.
  EXPECT_EQ(texts.MainCaptionText("6.4.2", 3, "Ann Lee", "01/02/2026"), "Fitting 6.4.2 Fit: Ann Lee 01/02/2026");
  EXPECT_EQ(texts.MainCaptionText("6.4.2", 254, "", ""), "Fitting 6.4.2 :  ");
}

TEST(LanguageFile, ChoiceListAndTheWrittenLanguage) {
  char pattern[] = "/tmp/lang-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const fs::path file = dir / "lang.ini";
  EXPECT_EQ(ReadLangIni(file, 7).langIdNo, 7) << "no file: English";
  struct Case {
    const char* language;
    int want;
  };
  // Empty, non-numeric and zero values fall back to the given English id, 7; blanks around a
  // number are trimmed.
  for (const Case& c : {Case{"", 7}, Case{"abc", 7}, Case{"0", 7}, Case{" 3 ", 3}}) {
    std::ofstream(file) << "[LANGUAGE]\r\nlanguage=" << c.language << "\r\nl1=English\r\nl3=Deutsch\r\n"
                        << "[LangCode]\r\nl1=1\r\nl2=x\r\n";
    const LanguageSettings s = ReadLangIni(file, 7);
    EXPECT_EQ(s.langIdNo, c.want) << c.language;
    // l2 is missing, so l3 is still read into names[2] but not counted.
    EXPECT_EQ(s.Count(), 1) << "the list ends at the first empty name";
    EXPECT_FALSE(s.HasChoice());
    EXPECT_EQ(s.names[2], "Deutsch");
    EXPECT_EQ(s.codes[0], 1);
    EXPECT_EQ(s.codes[1], 1) << "not a number";
    EXPECT_EQ(s.codes[2], 1) << "missing";
  }
  WriteLangIniLanguage(file, 2);
  const LanguageSettings s = ReadLangIni(file, 7);
  EXPECT_EQ(s.langIdNo, 2);
  EXPECT_EQ(s.names[0], "English") << "the list is kept";
  EXPECT_EQ(IniFile::Load(file).Text().find("[Language]"), std::string::npos) << "the existing section is reused";
  fs::remove_all(dir);
}

TEST(LangIniWriteTest, OnlyTheLanguageValueChangesAndAFailedWriteKeepsTheFile) {
  // The process id keeps test programs running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("langw-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "lang.ini";
  // Binary mode keeps CR LF visible to the comparison.
  auto read = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Case {
    // The cases are a value replaced with its key's spacing kept, a key added below its header
    // with the file's own line ends, and a section appended because a "language" key under another
    // section does not count.
    std::string before, after;
  } cases[] = {
      {"; installer\n[Language]\n Language = 1 \nl1=English\n[langcode]\nl1=1",
       "; installer\n[Language]\n Language =3\nl1=English\n[langcode]\nl1=1"},
      {"[language]\r\nl1=English\r\n", "[language]\r\nlanguage=3\r\nl1=English\r\n"},
      {"[langcode]\nlanguage=9\n", "[langcode]\nlanguage=9\n[language]\nlanguage=3\n"},
  };
  for (const Case& c : cases) {
    std::ofstream(file, std::ios::binary) << c.before;
    EXPECT_TRUE(WriteLangIniLanguage(file, 3));
    EXPECT_EQ(read(), c.after);
  }
  // The file written aside cannot be made.
  fs::create_directory(dir / "lang.ini.new");
  EXPECT_FALSE(WriteLangIniLanguage(file, 4));
  // The last case left these bytes in the file, and the refused 4 must not have changed them.
  EXPECT_EQ(read(), cases[2].after);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fitting::texts
