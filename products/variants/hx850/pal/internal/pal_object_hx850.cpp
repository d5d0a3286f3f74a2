/*
 * Keeps the settings of one HX850 device and works out the level each channel's filter receives,
 * which the record check then compares with the thresholds. Init comes first, then the hybrid
 * value, then SelectPageLayout, which reads it. The transducer tables must be in place before
 * SetSourceInputType, because that call turns them into the stored spectra. ChannelLevels later
 * combines those spectra, or a single tone per channel, with the front-end response and sums the
 * power over each channel's bands.
 */
#include <algorithm>
#include <cmath>
#include <new>

#include "../pal_check_hx850.h"
#include "../pal_object_hx850.h"
#include "internal/numerics.h"
#include "internal/response.h"
#include "pal_messages.h"

namespace hx850 {
namespace {

// Positions in the message table, each one below the code found there: 37 leads to code 38, the
// reserved page.
constexpr int kNotInitialisedMessage = 0;
constexpr int kInvalidPageMessage = 22;
constexpr int kReservedPageMessage = 37;

// Full scale of the transducer levels, and the flat and speech weights.
constexpr double kFullScale = 3162277.66;
// Its square is 1/80, so 80 points, 100 Hz apart up to 8000 Hz, add up to a power of 1.
constexpr double kFlatWeight = 0.11180339887499;
constexpr double kSpeechScale = 0.28451297920255;

// The last value agrees with the field tables: page 63 ends at bit 153, hence 154, and page 31 at
// bit 251, hence 252. Page 63 stands before page 31 because the tone codes of page 31 are scaled
// with calibration values that page 63 carries.
constexpr PageLayoutEntryHx850 kSevenPageEntries[] = {
    {0, 32, 256}, {1, 32, 256}, {2, 32, 256},  {3, 32, 256},  {4, 32, 256},
    {5, 32, 256}, {6, 32, 256}, {63, 32, 154}, {47, 32, 256}, {31, 32, 252},
};
constexpr PageLayoutEntryHx850 kElevenPageEntries[] = {
    {0, 32, 256}, {1, 32, 256}, {2, 32, 256},  {3, 32, 256},  {4, 32, 256},  {5, 32, 256},  {6, 32, 256},  {7, 32, 256},
    {8, 32, 256}, {9, 32, 256}, {10, 32, 256}, {63, 32, 154}, {47, 32, 256}, {31, 32, 252}, {27, 32, 256},
};
// The two counts split the list: 7 record pages in front, then 3 state pages. A page added to
// either group must go into its own part and raise that count.
constexpr PageLayoutHx850 kSevenPage{PageLayoutKindHx850::SevenPage, kSevenPageEntries, 7, 3};
constexpr PageLayoutHx850 kElevenPage{PageLayoutKindHx850::ElevenPage, kElevenPageEntries, 11, 4};

}  // namespace

const PageLayoutHx850& SevenPageLayout() { return kSevenPage; }
const PageLayoutHx850& ElevenPageLayout() { return kElevenPage; }

// A failure leaves *out as it was; success deletes the object it held before.
HRESULT CreatePalHx850(std::unique_ptr<CPalHx850Base>* out) {
  if (!out) return E_POINTER;
  auto* pal = new (std::nothrow) CPalHx850();
  if (!pal) return E_OUTOFMEMORY;
  out->reset(pal);
  return S_OK;
}

CPalHx850::CPalHx850() : layout_(&kSevenPage) {
  state_.Reset();
  state_.StateFlagA = 1;
  std::fill(std::begin(pageReadFlags_), std::end(pageReadFlags_), 1);
}

CPalHx850::~CPalHx850() = default;

HRESULT CPalHx850::RequireInit() const {
  return initialised_ ? S_OK : pal::PalRaiseMessage(kNotInitialisedMessage, pal::kPalDeviceError);
}

HRESULT CPalHx850::Init(ICore* core) {
  core_ = core;
  HRESULT hr = E_POINTER;
  if (core_) {
    com::BStr name(kControllerNameHx850);
    controllerInfo_.Reset();
    hr = core_->CreateControllerInfo(name.Get(), kControllerMemoriesHx850, controllerInfo_.Out());
  }
  if (SUCCEEDED(hr)) initialised_ = true;
  // Each Init, even a failed one, returns to the seven-page layout, so SelectPageLayout has to run
  // again afterwards.
  layout_ = &kSevenPage;
  return hr;
}

HRESULT CPalHx850::SelectPageLayout() {
  // SetHybridValue does not touch the layout by itself; this must follow it.
  layout_ = hybrid_ == kHybrid33 || hybrid_ == kHybrid35 ? &kElevenPage : &kSevenPage;
  return S_OK;
}

HRESULT CPalHx850::AddPage(int page) {
  if (page < 0 || page > 15) return pal::PalRaiseMessage(kInvalidPageMessage, pal::kPalDeviceError);
  // Together with the range test this leaves pages 7 to 14. Repeats are accepted, and each one
  // uses up a place in the list.
  if (page <= 6 || page == 15) return pal::PalRaiseMessage(kReservedPageMessage, pal::kPalDeviceError);
  // The list holds 16 pages; a further one is refused like a bad page number.
  if (static_cast<int>(extraPages_.size()) >= kMaxExtraPagesHx850)
    return pal::PalRaiseMessage(kInvalidPageMessage, pal::kPalDeviceError);
  extraPages_.push_back(page);
  return S_OK;
}

HRESULT CPalHx850::SetSourceInputType(int type) {
  // Stored before the spectra are computed, because InputSpectrum reads it to choose between flat
  // and speech weights. Types other than 1 and 2 leave the earlier spectra as they are.
  sourceInputType_ = type;
  if (type != 1 && type != 2) return S_OK;
  HRESULT hr = S_OK;
  for (int s = 0; s < 3; ++s)
    if (hr = InputSpectrum(tables_[s], spectra_[s].data()); FAILED(hr)) return hr;
  for (int i = 0; i < kGraphPointsHx850; ++i) spectrumPoints_[i].Frequency = 100.0 * (i + 1);
  ComputeFrequencyRecords(kGraphPointsHx850, spectrumPoints_.data());
  return hr;
}

HRESULT CPalHx850::SetLevelFlag(VARIANT_BOOL value) {
  // VARIANT_TRUE is -1, so a plain 1 counts as false.
  levelFlag_ = value == VARIANT_TRUE;
  return S_OK;
}

HRESULT CPalHx850::GetSourceInputType(int* type) {
  if (!type) return E_POINTER;
  *type = sourceInputType_;
  return S_OK;
}

HRESULT CPalHx850::GetState(PalStateHx850** state) {
  // The caller gets the object's own state, not a copy: writes take effect at once, and the
  // pointer dies with this object.
  if (!state) return E_POINTER;
  *state = &state_;
  return S_OK;
}

HRESULT CPalHx850::SetHybridValue(int value) {
  hybrid_ = value;
  return S_OK;
}

HRESULT CPalHx850::SetSecondValue(int value) {
  second_ = value;
  return S_OK;
}

HRESULT CPalHx850::SetiAmbitGraphType(int type) {
  iAmbitGraphType_ = type;
  return S_OK;
}

HRESULT CPalHx850::PrepareRecord(PalParamsHx850& record) { return ConfigureChannels(record); }

// The hx850:: is needed because the member of the same name hides the free function.
HRESULT CPalHx850::CheckRecord(const PalParamsHx850& record) { return hx850::CheckRecord(record, hybrid_, second_); }

HRESULT CPalHx850::InputSpectrum(TransducerTable table, double* out) const {
  double levels[kGraphPointsHx850];
  if (table) {
    const pal::TransducerCurve curve(table);
    const int n = curve.Count();
    // The count is tested first so that an empty curve is never indexed. The curve must span all
    // graph points, 100 to 8000 Hz. Without a table every level is 1; with one, a curve value of
    // -20 dB becomes 0.1 times full scale.
    if (n < 1 || curve.Frequency(0) > 100.0 || curve.Frequency(n - 1) < 8000.0)
      return pal::PalRaiseMessage(18, pal::kPalRangeError);
    for (int i = 0; i < kGraphPointsHx850; ++i)
      levels[i] = std::pow(10.0, pal::CurveValue(curve, 100.0 * (i + 1)) / 20.0) * kFullScale;
  } else {
    std::fill(std::begin(levels), std::end(levels), 1.0);
  }
  for (int i = 0; i < kGraphPointsHx850; ++i)
    out[i] = levels[i] * (sourceInputType_ == 2 ? pal::kSpeechWeights[i] * kSpeechScale : kFlatWeight);
  return S_OK;
}

HRESULT CPalHx850::SumBandPower(const PalParamsHx850& record, const GraphFrequencyRecord* points, const double* weights,
                                int count, double* out) const {
  const int bands = BandCount();
  double power[kMaxBandsHx850] = {};
  double shape[kMaxBandsHx850];
  // A point reaches at most three bands; the others add nothing to any sum,
  // so only the bands some point reaches are summed.
  int low = bands, high = -1;
  for (int p = 0; p < count; ++p) {
    int first = 0, last = -1;
    if (HRESULT hr = BandShapeResponses(points[p].Frequency, bands, shape, &first, &last); FAILED(hr)) return hr;
    low = std::min(low, first);
    high = std::max(high, last);
    for (int k = first; k <= last; ++k) {
      const double v = shape[k] * weights[p];
      // Powers are added and the root is taken per channel at the end: contributions of 3 and 4 in
      // one band give 5, not 7.
      power[k] += v * v;
    }
  }
  int band = 0;
  for (int c = 0; c < kChannelsHx850; ++c) {
    // Channels take consecutive bands, so sizes 4 and 5 mean bands 0 to 3 and 4 to 8. The clamp
    // counts a negative size as none and stops a large one at the last band.
    const int end = band + std::clamp(record.ChannelSize[c], 0, bands - band);
    double sum = 0.0;
    for (int k = std::max(band, low); k < std::min(end, high + 1); ++k) sum += power[k];
    band = end;
    out[c] = std::sqrt(std::max(sum, 0.0));
  }
  return S_OK;
}

HRESULT CPalHx850::ChannelOutputs(PalParamsHx850& record) {
  // Spectrum 0 serves unless the two flags are exactly 0 and 1; then FeatureCodeE 1 picks spectrum
  // 2 and other values pick spectrum 1.
  const double* spectrum = record.RoutingFlagC[0] != 0 || record.RoutingFlagC[1] != 1 ? spectra_[0].data()
                           : record.FeatureCodeE == 1                                 ? spectra_[2].data()
                                                                                      : spectra_[1].data();
  double x = 0.0, y = 0.0;
  if (HRESULT hr = InputReferenceLevels(record, &x, &y); FAILED(hr)) return hr;
  // The level difference as a linear factor: 6 dB gives about 2.
  const double scale = std::pow(10.0, (x - y) / 20.0);
  double weights[kGraphPointsHx850];
  for (int i = 0; i < kGraphPointsHx850; ++i)
    if (HRESULT hr = FrontEndResponse(record, spectrum[i] * scale, spectrumPoints_[i], &weights[i]); FAILED(hr))
      return hr;
  double levels[kChannelsHx850];
  if (HRESULT hr = SumBandPower(record, spectrumPoints_.data(), weights, kGraphPointsHx850, levels); FAILED(hr))
    return hr;
  for (int c = 0; c < kChannelsHx850; ++c)
    record.Channel[c].InputLevel = tables_[0] ? levels[c] / kFullScale : levels[c];
  return S_OK;
}

double CPalHx850::ChannelCentre(int a, int b) const {
  // Band k is centred on 125 k Hz and reaches 62.5 Hz to each side. Band 0 would start at -62.5,
  // which has no usable root, so 125 stands in. The result is the geometric mean of the edges:
  // bands 4 to 8 run from 437.5 to 1062.5 Hz and give about 682 Hz.
  const double lower = a == 0 ? 125.0 : (a - 1) * 125.0 + 62.5;
  const double upper = b == 0             ? 125.0
                       : b == BandCount() ? (state_.SampleRateIndex == 1 ? 16000.0 : 8000.0)
                                          : b * 125.0 + 62.5;
  return lower * std::sqrt(upper / lower);
}

// A pure tone at each channel's centre, at 0 dB input: the level factor of
// the channel filter for that tone.
HRESULT CPalHx850::ChannelGains(PalParamsHx850& record) {
  double offset = 0.0, headroom = 0.0;
  if (HRESULT hr = InputReferenceLevels(record, &offset, &headroom); FAILED(hr)) return hr;
  int first = 0;
  for (int c = 0; c < kChannelsHx850; ++c) {
    const int size = record.ChannelSize[c];
    if (size <= 0) {
      // A channel without bands gathers no power.
      record.Channel[c].InputLevel = 0.0;
      // The first band stays where it is, since an empty channel takes none.
      continue;
    }
    GraphFrequencyRecord point;
    point.Frequency = ChannelCentre(first, first + size - 1);
    ComputeFrequencyRecords(1, &point);
    double level = 0.0, amplitude = 0.0, broadband = 0.0, weight = 0.0;
    if (HRESULT hr = InputLevelAtFrequency(record, level, point, offset, headroom, false, &amplitude, &broadband);
        FAILED(hr))
      return hr;
    if (HRESULT hr = FrontEndResponse(record, amplitude, point, &weight); FAILED(hr)) return hr;
    double levels[kChannelsHx850];
    // The tone may also reach bands of neighbouring channels, so levels are returned for all of
    // them and only this channel's own is kept.
    if (HRESULT hr = SumBandPower(record, &point, &weight, 1, levels); FAILED(hr)) return hr;
    record.Channel[c].InputLevel = levels[c];
    first += size;
  }
  return S_OK;
}

HRESULT CPalHx850::ChannelLevels(PalParamsHx850& record) {
  if (levelFlag_) return sourceInputType_ == 0 ? ChannelGains(record) : ChannelOutputs(record);
  // With the flag off the levels are 1, so the record check compares the bare thresholds with 1.
  for (int c = 0; c < std::clamp(record.ChannelCount, 0, kChannelsHx850); ++c) record.Channel[c].InputLevel = 1.0;
  return S_OK;
}

}  // namespace hx850
