// A KC155 described in text: pages by their 14-bit addresses, plain pages,
// and identity and valid fields laid over described control pages.
#include <gtest/gtest.h>

#include <string>

#include "kc155_chip.h"
#include "processor_description.h"

namespace sim {
namespace {

// The line ends in a newline, so that calls can be joined straight into a longer description text.
std::string FullPage(int address, const char* byte) {
  std::string line = "nv-page " + std::to_string(address);
  for (int i = 0; i < 32; ++i) line += std::string(" ") + byte;
  return line + "\n";
}

TEST(KC155Description, PagesTakeTheirAddressesAndKeepIdentityAndValidBits) {
  // Pages 2024 and 1000 are filled whole with bytes that disagree with the fields above them, so
  // the serial and valid checks pass only if the fields are applied last. By m x 512 + p x 32 + 8,
  // address 1544 is memory 3, page 0, and 40 is memory 0, page 1.
  const std::string text = "controller KC155\nhybrid 35\nserial 77\nvalid 1 0 1 1\n" + FullPage(2024, "FF") +
                           FullPage(1000, "00") + "nv-page 1544 AB\nram-page 40 5A\nplain-page 300 12 34\n";
  ProcessorDescription d;
  std::string error;
  ASSERT_TRUE(ParseProcessorDescription(text, &d, &error)) << error;
  KC155Chip chip(d);
  EXPECT_EQ(chip.Serial(), 77u);
  EXPECT_EQ(chip.Hybrid(), 35);
  EXPECT_EQ(chip.StoredPage(2024)[0], 0xFF);  // outside the identity fields the described bytes stay
  EXPECT_EQ(chip.StoredPage(2024)[31], 0xFF);
  EXPECT_TRUE(chip.Valid(0));
  EXPECT_FALSE(chip.Valid(1));
  EXPECT_TRUE(chip.Valid(3));
  // An nv-page shows up in both the stored and the running copy; a ram-page reaches the running
  // copy alone, so stored page 40 stays zero.
  EXPECT_EQ(chip.StoredPage(1544)[0], 0xAB);
  EXPECT_EQ(chip.RunningPage(1544)[0], 0xAB);
  EXPECT_EQ(chip.RunningPage(40)[0], 0x5A);
  EXPECT_EQ(chip.StoredPage(40)[0], 0x00);
  EXPECT_EQ(chip.PlainPage(300)[1], 0x34);
}

TEST(KC155Description, OtherControllersKeepTheirPageRange) {
  // 16383 is the largest 14-bit address, so 16384 is the first one refused. The KC101 takes
  // neither page 300 nor a plain page.
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"controller KC155\nnv-page 16383 01\n", true}, {"controller KC155\nnv-page 16384 01\n", false},
      {"controller KC101\nnv-page 127 01\n", true},   {"controller KC101\nnv-page 300 01\n", false},
      {"controller KC101\nplain-page 3 01\n", false},
  };
  for (const auto& c : cases) {
    ProcessorDescription d;
    std::string error;
    EXPECT_EQ(ParseProcessorDescription(c.text, &d, &error), c.ok) << c.text << error;
  }
}

}  // namespace
}  // namespace sim
