/*
 * Checks the message rows and block names, the calls that raise an error from a row, and the
 * swapping of one set of tables for another. A raise call returns the HRESULT and leaves its text
 * in the com error information, so the checks raise first and then take the description. The
 * tables in use are shared by the raise calls, so the test that swaps them also puts the earlier
 * ones back.
 */
#include <gtest/gtest.h>

#include "com/errorinfo.h"
#include "pal_messages.h"

namespace pal {
namespace {

TEST(PalMessages, TableRowsAndTags) {
  // Codes run one ahead of the index except the last row.
  for (int n = 0; n < kPalMessageCount - 1; ++n) EXPECT_EQ(PalMessageTable[n].Code, n + 1) << n;
  // Together with the loop above this fixes the table at 77 rows: if row 76 were not the last, the
  // loop would want code 77 in it.
  EXPECT_EQ(PalMessageTable[76].Code, 0);
  for (int n = 0; n < kPalMessageCount; ++n) {
    const std::string_view text = PalMessageTable[n].Text;
    if (n == 74 || n == 75)
      EXPECT_EQ(text.find("[TAVPL]"), std::string_view::npos) << n;
    else
      EXPECT_TRUE(text.ends_with(n == 66 ? ".[TAVPL]" : " [TAVPL]")) << n;
  }
  EXPECT_EQ(PalMessageTable[12].Text,
            "The lower threshold is too low.  It must be higher than approximately -100 dBV or 30 dBSPL. [TAVPL]");
  EXPECT_EQ(PalMessageTable[42].Text, "The notch CF2 parameter must be greater than CF1.  [TAVPL]");
  EXPECT_EQ(PalFilterBlockNames[4], "channel 4");
  EXPECT_EQ(PalFilterBlockNames[5], "miccomp1");
  EXPECT_EQ(PalFilterBlockNames[15], "post4");
}

TEST(PalMessages, ReportingSetsTextAndReturnsResult) {
  struct Case {
    HRESULT (*raise)();
    HRESULT hr;
    const char* text;
  };
  // The first argument is a row index, not a Code: 22 picks the row whose Code is 23. Prefixes
  // count differently, as block 2 gives "channel 2" while PalChannelPrefix(15) gives "channel 16".
  // Row 77 is past the end, which leaves the text empty but still returns the given HRESULT.
  const Case cases[] = {
      {[] { return PalRaiseMessage(22, kPalDeviceError); }, kPalDeviceError,
       "An invalid page number was specified. [TAVPL]"},
      {[] { return PalRaiseMessageDefault(14); }, kPalConfigError,
       "The wideband gain values must be less than 96 dB. [TAVPL]"},
      {[] { return PalRaiseMessageText(7, "lowcut", E_FAIL); }, E_FAIL, "lowcut: Filter not found. [TAVPL]"},
      {[] { return PalRaiseBlockMessage(8, 2); }, kPalConfigError,
       "channel 2: The compression ratio must be greater than 1. [TAVPL]"},
      {[] { return PalRaiseBlockMessage(26, kPalSectionBlock + 2); }, kPalConfigError,
       "lowfeq: Filter failed stability check. [TAVPL]"},
      {[] { return PalRaiseSectionMessage(27, "post1"); }, kPalConfigError,
       "post1: Filter has coefficients that are out of range (-2, 2). [TAVPL]"},
      {[] { return PalRaiseMessageText(13, PalChannelPrefix(15), kPalConfigError); }, kPalConfigError,
       "channel 16: The upper threshold must be greater than the lower threshold. [TAVPL]"},
      {[] { return PalRaiseMessage(74, kPalStatusError); }, kPalStatusError,
       "The trimmer table write command returned an invalid status value."},
      {[] { return PalRaiseMessage(77, E_FAIL); }, E_FAIL, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.raise(), c.hr);
    EXPECT_EQ(com::TakeErrorDescription(), c.text);
  }
}

TEST(PalMessages, LibraryRegistersItsOwnTables) {
  static const PalMessage kOwn[] = {{1, "First. [OWN]"}, {2, "Second. [OWN]"}};
  static const std::string_view kOwnNames[] = {"wideband", "channel 1"};
  static const PalMessageTables kTables{kOwn, kOwnNames};
  const PalMessageTables& previous = PalUseMessageTables(kTables);
  EXPECT_EQ(PalRaiseBlockMessage(1, 1), kPalConfigError);
  EXPECT_EQ(com::TakeErrorDescription(), "channel 1: Second. [OWN]");
  // The returned address shows that tables are held by reference, so a registered set must outlive
  // its use; that is why kTables and its arrays are static.
  EXPECT_EQ(&PalUseMessageTables(previous), &kTables);
  EXPECT_EQ(PalMessageText(1), "Invalid boolean value. [TAVPL]");
}

}  // namespace
}  // namespace pal
