// The one-time-programmable write enable against the recording programmer,
// with test images in a folder of their own: which patch each hybrid and
// firmware gets, the write order, and that nothing is written unless every
// image of the patch is there and sound.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "layer_fixture.h"
#include "otp_test_images.h"
#include "pal_messages.h"

namespace pal {
namespace {

using testing::RecordedTransfer;
using testing::Step;

using testing::ImageWords;
using testing::Kind;

class OtpPatchTest : public testing::LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    // The folder carries the test's name, so tests running side by side do not share images. It is
    // emptied first because a run that was cut short may have left files behind.
    folder_ = std::filesystem::path(::testing::TempDir()) /
              (std::string("otp-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    LayerTest::TearDown();
  }
  void Install(const std::string& name, const std::vector<LONG>& words, LONG checksumDelta = 0) {
    testing::InstallImage(folder_, name, words, checksumDelta);
  }
  CPal& Device(const char* hybrid, int major, int minor, int revision) {
    CPal& layer = Layer(6);
    layer.SetPatchFolder(folder_.string());
    // The identity answer holds the hybrid name from byte 0, at most six characters with zeros
    // after a shorter one, and the firmware version in bytes 15 to 17.
    std::vector<BYTE> identity(32, 0);
    std::copy(hybrid, hybrid + std::min<std::size_t>(6, std::strlen(hybrid)), identity.begin());
    identity[15] = BYTE(major), identity[16] = BYTE(minor), identity[17] = BYTE(revision);
    programmer_->Answer(0xF400, identity);
    return layer;
  }
  // Per program-word transfer: its first word address and its word count.
  std::vector<std::pair<LONG, LONG>> Written() {
    std::vector<std::pair<LONG, LONG>> out;
    // Take empties the record, so each call reports only the writes since the last one. The
    // identity read is dropped because its method is not Write.
    for (const RecordedTransfer& t : Take()) {
      if (t.method != "Write") continue;
      LONG words = 0;
      // The low byte of the sub-address is the word count less one, so 0xFF stands for 256 words.
      // A transfer may split an image over several requests, and their counts are added up.
      for (const auto& r : t.requests) words += (r.subAddress & 0xFF) + 1;
      BitImage image;
      // The start address comes from bits 4 to 19 of the first request only.
      image.FromBytes(t.requests[0].data.data(), int(t.requests[0].data.size()));
      out.push_back({image.Range(4, 19).Get(), words});
    }
    return out;
  }
  std::filesystem::path folder_;
};

TEST_F(OtpPatchTest, ThePatchOfEachHybridAndFirmware) {
  Install("HX731-0.0.21-A", ImageWords(Kind::kAShort, 1));
  Install("HX731-0.0.37-A", ImageWords(Kind::kA731, 2));
  Install("HX732-1.3.1-A", ImageWords(Kind::kA, 3));
  Install("HX732-1.3.1-B", ImageWords(Kind::kB, 4));
  Install("HX733-1.3-A", ImageWords(Kind::kA, 5));
  Install("HX733-1.3-B", ImageWords(Kind::kB, 6));
  using Writes = std::vector<std::pair<LONG, LONG>>;
  struct Case {
    const char* hybrid;
    int major, minor, revision;
    HRESULT expected;
    Writes writes;
  };
  // Versions compare as a whole, so 1.0.0 counts as later than 0.0.37 and gets its patch. HX731 at
  // 0.0.36 falls between two patches and gets none. HX732 and HX733 need two images, A at 0x9B00
  // before B at 0x9900, and 1.3.0 is enough for HX733 but one revision short for HX732.
  const Case cases[] = {
      {"HX731", 0, 0, 21, S_OK, {{0x9B00, 366}}}, {"HX731", 0, 0, 36, kPalConfigError, {}},
      {"HX731", 0, 0, 37, S_OK, {{0x9B00, 371}}}, {"HX731", 1, 0, 0, S_OK, {{0x9B00, 371}}},
      {"HX732", 1, 3, 0, kPalConfigError, {}},    {"HX732", 1, 3, 1, S_OK, {{0x9B00, 371}, {0x9900, 154}}},
      {"HX733", 1, 2, 0, kPalConfigError, {}},    {"HX733", 1, 3, 0, S_OK, {{0x9B00, 371}, {0x9900, 154}}},
      {"HX912", 1, 3, 1, kPalConfigError, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hybrid << " " << c.major << "." << c.minor << "." << c.revision);
    CPal& layer = Device(c.hybrid, c.major, c.minor, c.revision);
    EXPECT_EQ(layer.EnableOTPWrites(programmer_.Get(), fLeft), c.expected);
    if (FAILED(c.expected)) {
      EXPECT_EQ(com::TakeErrorDescription(), PalMessageText(75));
    }
    // Also checked for the refused cases, whose expected list is empty.
    EXPECT_EQ(Written(), c.writes);
  }
}

TEST_F(OtpPatchTest, NothingIsWrittenUnlessEveryImageIsSound) {
  Install("HX732-1.3.1-A", ImageWords(Kind::kA, 3));
  struct Case {
    const char* name;
    std::vector<LONG> b;
    LONG checksumDelta;
    std::string text;
  };
  std::vector<LONG> shortB = ImageWords(Kind::kB, 4);
  // Word 10 is filler, so the beginning and the end still match and only the count, 153 instead of
  // 154, is wrong.
  shortB.erase(shortB.begin() + 10);
  // 0x100000 is the smallest value that needs 21 bits.
  std::vector<LONG> wideB = ImageWords(Kind::kB, 0x100000);
  std::vector<LONG> wrongEnd = ImageWords(Kind::kB, 4);
  // The checksum is worked out from the changed words when the image is installed, so it agrees,
  // and only the check of the closing words can catch this.
  wrongEnd.back() = 1;
  const Case cases[] = {
      {"B missing", {}, 0, "not installed"},
      {"B a word short", shortB, 0, "damaged"},
      {"B with a word past 20 bits", wideB, 0, "damaged"},
      {"B with a wrong checksum", ImageWords(Kind::kB, 4), 1, "damaged"},
      {"B with a wrong last word", wrongEnd, 0, "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the image of the case before; otherwise the cases would depend on their order.
    // Removing a file that is not there is no error.
    std::filesystem::remove(folder_ / "HX732-1.3.1-B.otp");
    if (!c.b.empty()) Install("HX732-1.3.1-B", c.b, c.checksumDelta);
    CPal& layer = Device("HX732", 1, 3, 1);
    EXPECT_EQ(layer.EnableOTPWrites(programmer_.Get(), fLeft), kPalConfigError);
    EXPECT_NE(com::TakeErrorDescription().find(c.text), std::string::npos);
    // Image A is sound and would be written first, so an empty list shows that both images are
    // checked before the first write.
    EXPECT_TRUE(Written().empty());
  }
}

TEST_F(OtpPatchTest, TheSecondImageIsWrittenAfterAFailedFirst) {
  Install("HX732-1.3.1-A", ImageWords(Kind::kA, 3));
  Install("HX732-1.3.1-B", ImageWords(Kind::kB, 4));
  CPal& layer = Device("HX732", 1, 3, 1);
  programmer_->FailAt(Step::kWrite, E_FAIL);
  EXPECT_EQ(layer.EnableOTPWrites(programmer_.Get(), fLeft), E_FAIL);
  // Each image is one transfer, and the failed one is recorded as well: two writes mean that B was
  // sent although A failed, while the call still returns the failure of A.
  EXPECT_EQ(Written().size(), 2u);
}

}  // namespace
}  // namespace pal
