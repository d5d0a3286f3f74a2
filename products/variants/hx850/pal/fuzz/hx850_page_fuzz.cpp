// Decodes arbitrary bytes as a run of HX850 pages into one record and state,
// so that a page can read what an earlier one left (page 31's tone codes
// follow page 63's calibration). Each step is a page byte, a byte for the
// layout and hybrid value, and up to 32 page bytes; the decoded records are
// encoded again after every step. The same bytes also go through both
// data-log decoders.
//
// The record then goes on as a read fitting does in the product: completed
// and prepared by a layer, into the product record with the controller
// settings of the decoded state, and from there into the product's fitting
// and controller parameters, which are read back and converted as the next
// write converts them. The first step's selector byte also picks the product
// set (bit 3) and the high sample rate (bit 4).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzzing/rows_as_parameters.h"
#include "log_pages_hx850.h"
#include "page_codec_hx850.h"
#include "pal_check_hx850.h"
#include "pal_object_hx850.h"
#include "product_params_hx850.h"
#include "record_to_pal_hx850.h"
#include "state_conversion_hx850.h"
#include "tables_hx850.h"

namespace {

void DecodeLogs(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> ring(hx850::kRingLogPagesHx850 * hx850::kLogPageBytesHx850);
  std::copy_n(data, std::min(size, ring.size()), ring.begin());
  std::uint32_t words[hx850::kRingLogEntriesHx850];
  std::uint32_t counters[hx850::kLogCountersHx850];
  int count = 0;
  bool corrupted = false;
  hx850::DecodeLogRingHx850(ring.data(), words, &count, &corrupted, counters);
  const int pages = int(size / hx850::kLogPageBytesHx850);
  if (pages == 0) return;
  std::vector<std::uint32_t> slots(std::size_t(pages) * hx850::kLogSlotsHx850);
  hx850::DecodeLogPagesHx850(data, pages, slots.data(), &count, &corrupted);
}

// Per product set: the fitting and controller parameters, and a layer
// without a core (its Init fails, which the conversions do not require).
struct Product {
  explicit Product(const hx850::DataSetHx850& set)
      : data(set),
        fitting(model::fuzzing::RowsAsParameters(set.FittingRows, set.FittingRowCount)),
        features(model::fuzzing::RowsAsParameters(hx850::kControllerRowsHx850, hx850::kControllerRowCountHx850)) {
    if (hx850::CreatePalHx850(&layer) == S_OK) layer->Init(nullptr);
    ready = fitting && features && layer && layer->GetState(&state) == S_OK && state;
  }
  const hx850::DataSetHx850& data;
  com::ComPtr<IParameters> fitting, features;
  std::unique_ptr<hx850::CPalHx850Base> layer;
  hx850::PalStateHx850* state = nullptr;
  bool ready = false;
};

void Convert(Product& product, hx850::PalParamsHx850& record, int hybridValue, double upperLimit) {
  hx850::CPalHx850Base& layer = *product.layer;
  layer.SetHybridValue(hybridValue);
  const hx850::ConversionContextHx850 context{hybridValue, upperLimit, product.state};
  hx850::CompletePal(record, context);
  if (layer.PrepareRecord(record) != S_OK) return;
  hx850::ProductParamsHx850 read;
  read.Reset();
  if (hx850::PalToProduct(record, context, read) != S_OK) return;
  if (hx850::StateToProduct(*product.state, hybridValue, read) != S_OK) return;
  if (hx850::RecordToParams(product.fitting.Get(), product.data, read) != S_OK) __builtin_trap();
  if (hx850::RecordToFeatures(product.features.Get(), read) != S_OK) __builtin_trap();
  // A fitting the parameters admit is written back as the product writes it.
  hx850::ProductParamsHx850 again;
  again.Reset();
  if (hx850::ParamsToRecord(product.fitting.Get(), product.data, again) != S_OK) return;
  if (hx850::FeaturesToRecord(product.features.Get(), again) != S_OK) return;
  hx850::PalParamsHx850 written;
  written.Reset();
  if (hx850::ProductToPal(again, context, written) == S_OK) hx850::CheckRecord(written, hybridValue, 1);
  hx850::ProductToState(again, hybridValue, *product.state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kHybridValues[] = {hx850::kHybrid31, hx850::kHybrid32, hx850::kHybrid33, hx850::kHybrid35};
  constexpr std::size_t kStep = 2 + hx850::kPageBytesHx850;
  static Product first(hx850::kVeltaroLibrary1Data), second(hx850::kOrvia2Q860LEData);
  if (!first.ready || !second.ready) __builtin_trap();
  const int selector = size >= 2 ? data[1] : 0;
  Product& product = (selector & 8) ? second : first;
  // The control pages decode into the layer's own state, as a read does,
  // which the conversions then use; each input starts afresh.
  hx850::PalParamsHx850 record;
  hx850::PalStateHx850& state = *product.state;
  record.Reset();
  state.Reset();
  for (std::size_t at = 0; at + 2 <= size; at += kStep) {
    const int page = data[at] % 64;
    const auto layout =
        (data[at + 1] & 1) ? hx850::PageLayoutKindHx850::ElevenPage : hx850::PageLayoutKindHx850::SevenPage;
    const int hybridValue = kHybridValues[(data[at + 1] >> 1) % 4];
    std::array<std::uint8_t, hx850::kPageBytesHx850> bytes{};
    std::copy_n(data + at + 2, std::min(size - at - 2, bytes.size()), bytes.begin());
    hx850::DecodePage(page, record, state, hybridValue, layout, bytes);
    hx850::EncodePage(page, record, state, hybridValue, bytes);
  }
  DecodeLogs(data, size);
  Convert(product, record, kHybridValues[(selector >> 1) % 4], (selector & 16) ? 16000.0 : 8000.0);
  return 0;
}
