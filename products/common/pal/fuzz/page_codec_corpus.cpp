// Writes the fuzzer's starting corpus into the folder given: for the kinds
// with their own layouts, every page of the table as a reset record gives it
// and as seeded random bytes. The same seed gives the same corpus.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "pal_codec.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  std::mt19937 rng(20240611);
  int files = 0;
  for (int kind : {1, 4, 13, 14}) {
    for (const auto& slot : pal::kPageTable) {
      pal::PalParams record;
      record.Reset();
      pal::PalState state;
      state.Reset();
      pal::PageImage reset;
      pal::EncodePage(slot.Page, kind, -1, record, state, reset.data());
      pal::PageImage random;
      for (auto& b : random) b = static_cast<uint8_t>(rng());
      for (const auto* page : {&reset, &random}) {
        std::ofstream out(folder / ("seed-" + std::to_string(files++)), std::ios::binary);
        out.put(static_cast<char>(kind));
        out.put(static_cast<char>(slot.Page));
        out.write(reinterpret_cast<const char*>(page->data()), page->size());
      }
    }
  }
  return 0;
}
