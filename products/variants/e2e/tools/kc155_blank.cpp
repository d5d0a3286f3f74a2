// Writes the description of an unfitted hybrid-35 KC155 of a library: its
// identity, algorithm version, level detectors and a data log. The milestone
// burns its known fitting into it to make the checked-in processor files.
//
//   kc155_blank LIBRARY_ID FILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kc155_chip.h"
#include "processor_description.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kc155_blank LIBRARY_ID FILE\n");
    return 2;
  }
  sim::ProcessorDescription d;
  d.controller = "KC155";
  d.serial = 20121102;
  d.hybrid = 35;
  d.manufacturer = 0;
  d.library = std::atoi(argv[1]);
  d.product = 0;
  d.valid = {true, true, true, true, false, false};
  sim::KC155Options options;
  options.algMajor = 1;
  options.algMinor = 8;
  sim::KC155Chip chip(d, options);
  chip.SetLevels(0x123456, 0x0FEDCB, {12, 34, 56, 20},
                 {0x10000, 0x20000, 0x30000, 0x40000, 0x50000, 0x60000, 0x70000, 0x80000});
  std::vector<sim::Hx850LogEntry> entries;
  for (int i = 0; i < 12; ++i) entries.push_back({i * 7 % 256, i % 16, i % 4, 20 + i, i % 16, i % 16});
  sim::Hx850LogImage::Pages(entries, {3, 1, 4, 1}).Install(chip);
  for (const auto& [address, bytes] : chip.StoredPages())
    d.pages.push_back({true, address, {bytes.begin(), bytes.end()}});
  for (const auto& [address, bytes] : chip.PlainPages())
    d.pages.push_back({false, address, {bytes.begin(), bytes.end()}, true});
  std::string error;
  if (!sim::SaveProcessorDescription(argv[2], d, &error)) {
    std::fprintf(stderr, "kc155_blank: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
