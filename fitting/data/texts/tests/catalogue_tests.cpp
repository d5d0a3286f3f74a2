/*
 * Walks every catalogued text id through the lookups on the built tables, to show that none is
 * empty or falls back to the missing-text form.
 */
#include <gtest/gtest.h>

#include "store/data_module.h"
#include "texts/text_catalogue.h"
#include "texts/texts.h"

namespace fitting::texts {
namespace {

// The installation data the build made from the reference text.
TEST(TextCatalogue, EveryIdHasAnEnglishTextInTheBuiltTables) {
  store::Tdm dm;
  dm.InstallDataPath = QEL_INSTALL_DATA_DIR;
  dm.LoadTextTables();
  Texts texts(dm);
  // With both languages set to English, no other language's row can stand in for a missing English
  // one.
  dm.context.englishLangIdNo = dm.context.langIdNo = texts.GetEnglishLangId();
  EXPECT_EQ(dm.context.englishLangIdNo, 1);
  int ids = 0;
  for (const TextIdRange& r : TextIdCatalogue()) {
    for (int id = r.first; id <= r.last; ++id, ++ids) {
      const std::string text = r.table == TextTable::Label ? texts.GetLabelText(id) : texts.GetMessageText(id);
      EXPECT_FALSE(text.empty()) << id;
      // Both missing-text forms contain "#: ".
      EXPECT_EQ(text.find("#: "), std::string::npos) << (r.table == TextTable::Label ? "label " : "message ") << id;
    }
  }
  EXPECT_GT(ids, 200);
  EXPECT_EQ(texts.GetLabelText(799), "Veltaro Fitting Data");
}

}  // namespace
}  // namespace fitting::texts
