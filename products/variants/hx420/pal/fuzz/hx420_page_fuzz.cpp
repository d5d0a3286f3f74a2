// Takes arbitrary bytes as a memory read: a run of pages, each as the read
// delivered it, into one record and state, through the same page intake the
// layer's memory decoder uses (count check, decode, raw pages). Each step is
// a page selector, the word count its request asked for, the byte count the
// read delivered (0..64) and those bytes. Every page is encoded again.
//
// The record then goes on as a read fitting does in the product: through the
// adaptor into the product record, with whatever configuration image page 256
// left (any bytes), and from there into the product's fitting parameters,
// which are read back and converted as the next write converts them.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "fitting_parameters_hx420.h"
#include "page_codec_hx420.h"
#include "page_map_hx420.h"
#include "product_model_hx420.h"

namespace {

struct Product {
  hx420::CProductModelHx420 adaptor;
  com::ComPtr<IParameters> fitting = hx420::fuzzing::MakeFittingParameters();
  // Without a core the layer's Init fails, which the adaptor does not
  // require; the conversions need only its state.
  bool ready = adaptor.Init(nullptr) == S_OK && fitting;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kPages[] = {0, 32, 64, 96, 128, 160, 192, 224, 1856, 1888, 256, 480, 100, 300, 511, 2016};
  static Product product;
  if (!product.ready) __builtin_trap();
  hx420::PalParamsHx420 record;
  // The control pages decode into the layer's own state, as a read does,
  // which the conversions below then use; each input starts afresh.
  hx420::PalStateHx420& state = product.adaptor.Layer()->State();
  state.Reset();
  std::size_t at = 0;
  while (at + 3 <= size) {
    const int page = kPages[data[at] % 16];
    const int requested = data[at + 1] & 0x3F;
    const std::size_t count = std::min<std::size_t>(data[at + 2] % 65, size - at - 3);
    hx420::DecodeReadPage(page, requested, data + at + 3, int(count), record, state);
    std::array<std::uint8_t, hx420::kPageBytesHx420> bytes{};
    hx420::EncodePage(page, record, state, bytes.data());
    at += 3 + count;
  }
  hx420::ProductParamsHx420 fitting;
  if (product.adaptor.PalToProduct(record, fitting) != S_OK) __builtin_trap();
  if (hx420::RecordToParams(product.fitting.Get(), fitting) != S_OK) __builtin_trap();
  // A fitting the parameters admit is written back as the product writes it.
  hx420::ProductParamsHx420 again;
  if (hx420::ParamsToRecord(product.fitting.Get(), again) != S_OK) return 0;
  hx420::PalParamsHx420 written;
  if (product.adaptor.ProductToPal(again, written) != S_OK) return 0;
  if (product.adaptor.Layer()->DeriveCodes(0, &written) == S_OK) product.adaptor.Layer()->CheckParams(&written);
  return 0;
}
