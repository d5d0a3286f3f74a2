/*
 * Checks how a CPal object behaves from construction through Init to page encoding and decoding.
 * The fixture gives each test a core and an object that is created but not yet initialised; a test
 * that needs a kind calls Init with that core itself. The kind then decides the memory count,
 * which table slots are skipped and part of the page contents. Refused page additions are checked
 * by result code and by the error text left behind.
 */
#include <gtest/gtest.h>

#include "com/errorinfo.h"
#include "pal_messages.h"
#include "pal_object.h"
#include "qel/qel_core.h"
#include "qel/tests/fixture.h"

namespace pal {
namespace {

class PalObjectTest : public qel::testing::RegistryTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first and the base TearDown last, so the core and the object live
    // entirely within what RegistryTest sets up.
    RegistryTest::SetUp();
    ASSERT_EQ(qel::CreateCore2Object(IID_ICore, core_.OutVoid()), S_OK);
    std::unique_ptr<CPalBase> base;
    ASSERT_EQ(CreatePal(&base), S_OK);
    // CreatePal hands back the base type while the tests call CPal methods. static_cast does no
    // run-time check, so this relies on CreatePal making a CPal; release() passes ownership on to
    // pal_.
    pal_.reset(static_cast<CPal*>(base.release()));
  }
  void TearDown() override {
    pal_.reset();
    core_.Reset();
    RegistryTest::TearDown();
  }

  com::ComPtr<ICore> core_;
  std::unique_ptr<CPal> pal_;
};

TEST_F(PalObjectTest, ConstructionSetsStateAndDefaults) {
  PalState* state = nullptr;
  ASSERT_EQ(pal_->GetPalState(&state), S_OK);
  EXPECT_EQ(state->StateFlag, 1);
  EXPECT_EQ(state->CtlW236, 45);
  EXPECT_FALSE(pal_->Initialised());
  EXPECT_EQ(pal_->StoredKind(), -1);
  // Starts from a different value, so reading fINPUT_SINE proves that the call wrote its result.
  InputTypeConstants type = fINPUT_FLAT;
  EXPECT_EQ(pal_->GetSourceInputType(&type), S_OK);
  EXPECT_EQ(type, fINPUT_SINE);
  EXPECT_EQ(pal_->AfterInit(), S_OK);
}

TEST_F(PalObjectTest, InitCreatesControllerInfoAndSelectsPages) {
  struct Case {
    int kind;
    SHORT memories;
    std::vector<int> programPages;
  };
  const std::vector<int> eleven = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Kinds 4 and 8 lose pages 7 and 8, kind 14 gains 11 to 13, and 99 gets the same result as kind
  // 1. Pages are compared in slot order, so a reordered table fails too.
  const Case cases[] = {
      {1, 7, eleven},
      {4, 5, {0, 1, 2, 3, 4, 5, 6, 9, 10}},
      {8, 5, {0, 1, 2, 3, 4, 5, 6, 9, 10}},
      {13, 5, eleven},  // five memories, but the pages of the ordinary kinds
      {14, 7, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {99, 7, eleven},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    CPal pal;
    ASSERT_EQ(pal.Init(core_.Get(), c.kind), S_OK);
    EXPECT_TRUE(pal.Initialised());
    EXPECT_EQ(pal.Kind(), c.kind);
    com::BStr name;
    ASSERT_EQ(pal.ControllerInfo()->get_Name(name.Out()), S_OK);
    EXPECT_EQ(com::ToUtf8(name.Get()), "KC101");
    SHORT memories = 0;
    ASSERT_EQ(pal.ControllerInfo()->get_MemoryCount(&memories), S_OK);
    EXPECT_EQ(memories, c.memories);
    std::vector<int> pages;
    for (int slot = 0; slot < 14; ++slot)
      if (!pal.SlotSkipped(slot)) pages.push_back(kPageTable[slot].Page);
    EXPECT_EQ(pages, c.programPages);
  }
}

TEST_F(PalObjectTest, InitWithoutCoreFailsButKeepsKind) {
  EXPECT_TRUE(FAILED(pal_->Init(nullptr, 14)));
  EXPECT_FALSE(pal_->Initialised());
  EXPECT_EQ(pal_->Kind(), 14);
  EXPECT_TRUE(pal_->SlotSkipped(14));
  EXPECT_FALSE(pal_->SlotSkipped(18));
}

TEST_F(PalObjectTest, AddPageAcceptsOnlyFreePages) {
  struct Case {
    int page;
    HRESULT hr;
    const char* text;
  };
  const Case cases[] = {
      {6, kPalDeviceError, "That page is reserved. [TAVPL]"},
      {18, kPalDeviceError, "That page is reserved. [TAVPL]"},
      {0, kPalDeviceError, "That page is reserved. [TAVPL]"},
      {19, kPalDeviceError, "An invalid page number was specified. [TAVPL]"},
      {-1, kPalDeviceError, "An invalid page number was specified. [TAVPL]"},
      {14, S_OK, ""},
      {7, S_OK, ""},
      {14, S_OK, ""},  // duplicates are kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(pal_->AddPage(c.page), c.hr);
    EXPECT_EQ(com::TakeErrorDescription(), c.text);
  }
  ASSERT_EQ(pal_->AddedPageCount(), 3);
  EXPECT_EQ(pal_->AddedPage(0), 14);
  EXPECT_EQ(pal_->AddedPage(1), 7);
  EXPECT_EQ(pal_->AddedPage(2), 14);
}

TEST_F(PalObjectTest, AddPageRefusesATwentiethPage) {
  // 7 + i % 11 cycles through pages 7 to 17, starting again at 7 when i is 11. Page 14 is
  // acceptable in itself, so the refusal below comes from the full list, although it reuses the
  // invalid-number text.
  for (int i = 0; i < kMaxAddedPages; ++i) ASSERT_EQ(pal_->AddPage(7 + i % 11), S_OK) << i;
  EXPECT_EQ(pal_->AddPage(14), kPalDeviceError);
  EXPECT_EQ(com::TakeErrorDescription(), "An invalid page number was specified. [TAVPL]");
  EXPECT_EQ(pal_->AddedPageCount(), kMaxAddedPages);
}

TEST_F(PalObjectTest, SixteenBitFlagsAreTrueOnlyAsMinusOne) {
  struct Case {
    int flag;
    bool set;
  };
  // The low 16 bits decide, read as a signed number: 0x1FFFF keeps 0xFFFF, which is -1 and counts
  // as set, while 0x7FFF is 32767 and does not.
  const Case cases[] = {{0xFFFF, true}, {1, false}, {-1, true}, {0, false}, {0x1FFFF, true}, {0x7FFF, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    EXPECT_EQ(pal_->SetSourceInputFlag(c.flag), S_OK);
    EXPECT_EQ(pal_->SourceInputFlag(), c.set);
    EXPECT_EQ(pal_->DisableVCCalibrationAdjustments(c.flag), S_OK);
    EXPECT_EQ(pal_->VcCalibrationDisabled(), c.set);
  }
}

TEST_F(PalObjectTest, PagesUseTheLayersKindAndState) {
  ASSERT_EQ(pal_->Init(core_.Get(), 14), S_OK);
  PalState* state = nullptr;
  ASSERT_EQ(pal_->GetStateBlock(&state), S_OK);
  // The pointer leads to the object's own state, so this write affects the next EncodePage without
  // a further call.
  state->RouteSwap = 1;
  PalParams record;
  record.Reset();
  record.InputRoute[5] = 3;
  PageImage page{};
  pal_->EncodePage(0, record, page.data());
  EXPECT_EQ(page[0] >> 5 & 3, 3) << "swapped order puts entry 5 first";
  pal_->EncodePage(7, record, page.data());
  EXPECT_EQ(page[31] >> 2 & 15, 3) << "kind 14 carries the channel count in page 7";

  pal_->EncodePage(75, record, page.data());
  EXPECT_EQ(page[23] & 0x3F, 0x3F) << "no kind reported yet";
  // The stored value is split: its upper six bits sit low in byte 23, its last two at the top of
  // byte 24. 192 becomes 48 and 0, which decodes to kind 4. The masks keep the neighbouring bits.
  page[23] = static_cast<uint8_t>((page[23] & 0xC0) | (192 >> 2));
  page[24] = static_cast<uint8_t>((page[24] & 0x3F) | ((192 & 3) << 6));
  pal_->DecodePage(75, record, 32, page.data());
  EXPECT_EQ(pal_->StoredKind(), 4);
  EXPECT_EQ(record.PageDecoded[18], 1);
}

}  // namespace
}  // namespace pal
