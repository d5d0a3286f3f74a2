// Writes the fuzzer's starting corpus into the folder given: every page as a
// reset record encodes it, whole and cut short, seeded random pages, one main
// and one control memory in their read order, and the main memory with its
// configuration page as the product writes the parameters' initial values.
// The same seed gives the same corpus.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fitting_parameters_hx420.h"
#include "page_codec_hx420.h"
#include "product_model_hx420.h"

namespace {

constexpr int kPages[] = {0, 32, 64, 96, 128, 160, 192, 224, 1856, 1888, 256, 480, 100, 300, 511, 2016};

void AppendStep(std::vector<char>& input, int selector, const std::uint8_t* bytes, int count) {
  input.push_back(char(selector));
  input.push_back(char(32));
  input.push_back(char(count));
  input.insert(input.end(), bytes, bytes + count);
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
  hx420::PalParamsHx420 record;
  hx420::PalStateHx420 state;
  std::mt19937 rng(420);
  std::vector<char> main, control;
  for (int s = 0; s < 16; ++s) {
    std::array<std::uint8_t, hx420::kPageBytesHx420> page{};
    hx420::EncodePage(kPages[s], record, state, page.data());
    for (int count : {64, 22, 2}) {
      std::vector<char> one;
      AppendStep(one, s, page.data(), count);
      write(one);
    }
    AppendStep(kPages[s] >= 1856 && kPages[s] < 2000 ? control : main, s, page.data(), 64);
    for (auto& b : page) b = std::uint8_t(rng());
    std::vector<char> random;
    AppendStep(random, s, page.data(), 64);
    write(random);
  }
  write(main);
  write(control);

  hx420::CProductModelHx420 adaptor;
  hx420::ProductParamsHx420 fitting;
  hx420::PalParamsHx420 written;
  com::ComPtr<IParameters> parameters = hx420::fuzzing::MakeFittingParameters();
  if (adaptor.Init(nullptr) != S_OK || !parameters || hx420::ParamsToRecord(parameters.Get(), fitting) != S_OK ||
      adaptor.ProductToPal(fitting, written) != S_OK || adaptor.Layer()->DeriveCodes(0, &written) != S_OK) {
    std::fprintf(stderr, "the initial fitting does not convert\n");
    return 1;
  }
  hx420::PalStateHx420 layerState = adaptor.Layer()->State();
  std::vector<char> product;
  for (int s = 0; s < 8; ++s) {
    std::array<std::uint8_t, hx420::kPageBytesHx420> page{};
    hx420::EncodePage(kPages[s], written, layerState, page.data());
    AppendStep(product, s, page.data(), 64);
  }
  // The configuration page is written as the adaptor built it.
  AppendStep(product, 10, written.rawPage[8].data(), 64);
  write(product);
  return 0;
}
