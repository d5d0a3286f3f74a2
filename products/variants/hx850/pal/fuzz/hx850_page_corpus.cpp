// Writes the fuzzer's starting corpus into the folder given: every page with a
// layout under each hybrid value and layout, as a reset record gives it and as
// seeded random bytes, and one whole control memory read in its order. The
// same seed gives the same corpus.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "page_codec_hx850.h"

namespace {

constexpr int kPages[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 27, 31, 47, 63};
constexpr int kHybridValues[] = {hx850::kHybrid31, hx850::kHybrid32, hx850::kHybrid33, hx850::kHybrid35};

using Page = std::array<std::uint8_t, hx850::kPageBytesHx850>;

// One step of the fuzzer's input: page, layout and hybrid selector, bytes.
void AppendStep(std::vector<char>& input, int page, int selector, const Page& bytes) {
  input.push_back(char(page));
  input.push_back(char(selector));
  input.insert(input.end(), bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  int files = 0;
  auto write = [&](const std::vector<char>& input) {
    std::ofstream(folder / ("seed-" + std::to_string(files++)), std::ios::binary).write(input.data(), input.size());
  };

  std::mt19937 rng(850);
  for (int h = 0; h < 4; ++h) {
    for (int layout = 0; layout < 2; ++layout) {
      const int selector = (h << 1) | layout;
      std::vector<char> control;
      for (int page : kPages) {
        hx850::PalParamsHx850 record;
        hx850::PalStateHx850 state;
        record.Reset();
        state.Reset();
        Page reset{}, random{};
        hx850::EncodePage(page, record, state, kHybridValues[h], reset);
        for (auto& b : random) b = std::uint8_t(rng());
        for (const Page* bytes : {&reset, &random}) {
          std::vector<char> input;
          AppendStep(input, page, selector, *bytes);
          write(input);
        }
        if (page >= 27) AppendStep(control, page, selector, random);
      }
      write(control);
    }
  }
  return 0;
}
