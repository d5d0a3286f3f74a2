/*
 * Converts between the product's parameter record and the PAL's parameter block, and forwards
 * device, scratch memory and graph calls to the PAL object held in pal_. Init has to succeed
 * first, because the forwarding and conversion methods return an error while pal_ is null.
 * ProductToPal designs filter coefficients and derives gains and slopes, and PalToProduct reverses
 * what it can. Settings that cannot be recovered from the derived values, such as the filter
 * specs, travel in a 64-byte bit image on raw page 8, so both directions must agree on its layout.
 */
#include "product_model_hx420.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>

#include "com/errorinfo.h"
#include "pal_messages.h"

namespace hx420 {

namespace {

constexpr double kPi = std::numbers::pi;

// The position in this array is the message code, so Raise(13, ...) reports the unsupported filter
// order. Inserting an entry in the middle would shift the literal codes used below.
const char* const kMessages[kAdaptorMessageCountHx420] = {
    "Invalid boolean value. [PAL]",
    "The value for beta must be greater than 0. [PAL]",
    "Too few crossover elements. [PAL]",
    "Too few AGC elements. [PAL]",
    "Scratch block missing in platform config. [PAL]",
    "Invalid biquad format. [PAL]",
    "Filter not found. [PAL]",
    "Not enough I/O parameters were specified. [PAL]",
    "The mic compensation filter is not compatible with the current version of Krakel. [PAL]",
    "The telecoil has not been calibrated and hence cannot be used. [PAL]",
    "The mic attenuation can only be 0, -6, or -12 dB. [PAL]",
    "Invalid low cut filter type. [PAL]",
    "Invalid high cut filter type. [PAL]",
    "Unsupported filter order. [PAL]",
    "Unsupported filter type. [PAL]",
    "The notch depth must be between -30 dB and 30 dB. [PAL]",
    "The low frequency corner cannot be higher than the high frequency corner. [PAL]",
};

// Indexes without a range check, so message must stay below kAdaptorMessageCountHx420.
// AdaptorMessageHx420 is the lookup that accepts any code.
HRESULT Raise(int message, HRESULT hr) { return com::ReportErrorUtf8(hr, kMessages[message]); }

// First-order and second-order Butterworth prototypes with cut-off pi/8.
constexpr double kP1 = 0.165910681040351;
// The sign conventions differ: the first-order denominator is 1 - kQ1/z, while kQ2 holds the
// second-order denominator terms with their own signs.
constexpr double kQ1 = 0.668178637919299;
constexpr double kP2[3] = {0.0299545822080924, 0.0599091644161849, 0.0299545822080924};
constexpr double kQ2[2] = {-1.45424358625159, 0.574061915083955};

// Coefficients are stored with the leading denominator term already divided out to 1, and den1 and
// den2 are the terms added after it.
void SetSection(PalFilterSectionHx420& s, double b0, double b1, double b2, double den1, double den2) {
  s.enabled = 1;
  s.b0 = b0;
  s.b1 = b1;
  s.b2 = b2;
  s.den1 = den1;
  s.den2 = den2;
}

// The prototype moved to a high-pass (highPass) or low-pass at t; the two
// transformations differ only in the sign of the odd terms.
HRESULT Butterworth(int order, double t, bool highPass, PalFilterSectionHx420& s) {
  // At t = 0 the low-pass result is the prototype itself. For order 1 that gives b0 = b1 = 0.1659
  // and den1 = -0.6682, so the gain at DC is 0.3318 / 0.3318 = 1.
  const double sign = highPass ? 1.0 : -1.0;
  if (order == 1) {
    const double d = 1 + kQ1 * t;
    const double b0 = kP1 * (1 - t) / d;
    SetSection(s, b0, -sign * b0, 0, sign * (t + kQ1) / d, 0);
    return S_OK;
  }
  if (order == 2) {
    // d is the constant term of the transformed denominator; dividing all the terms by it restores
    // the leading 1 that the section format leaves out.
    const double d = 1 - kQ2[0] * t + kQ2[1] * t * t;
    SetSection(s, (kP2[0] - kP2[1] * t + kP2[2] * t * t) / d,
               sign * (2 * kP2[0] * t - kP2[1] * (1 + t * t) + 2 * kP2[2] * t) / d,
               (kP2[0] * t * t - kP2[1] * t + kP2[2]) / d, sign * (2 * t * (1 + kQ2[1]) - kQ2[0] * (1 + t * t)) / d,
               (t * t - kQ2[0] * t + kQ2[1]) / d);
    return S_OK;
  }
  return Raise(13, pal::kPalDeviceError);
}

// Codes outside 0 to 85 give 0 Hz, which a type 1 filter treats as switched off.
double Frequency(int code) { return code >= 0 && code < 86 ? kFilterFrequenciesHx420[code] : 0.0; }

// Returning S_OK without writing s means pass-through, so the caller must have reset the section
// beforehand.
HRESULT DesignSection(const FilterSpecHx420& filter, double fs, PalFilterSectionHx420& s) {
  const double f = Frequency(filter.centreCode);
  // The cut-off in radians per sample. The low-pass case gives t = 0 when w equals the prototype's
  // pi/8, that is when f = fs / 16, for example 1000 Hz at a rate of 16000 Hz.
  const double w = 2 * kPi * f / fs;
  switch (filter.type) {
    case 1:
      // A low cut at or below 20 Hz counts as off. The high cut below has the matching limit at
      // 8000 Hz, and also treats an order below 1 as off.
      if (f <= 20) return S_OK;
      return Butterworth(filter.order, -std::cos((w + kPi / 8) / 2) / std::cos((kPi / 8 - w) / 2), true, s);
    case 3:
      if (f >= 8000 || filter.order < 1) return S_OK;
      return Butterworth(filter.order, std::sin((kPi / 8 - w) / 2) / std::sin((kPi / 8 + w) / 2), false, s);
    case 2: {
      // Half-decibel steps up from -30 dB: code 60 is 0 dB and leaves the section unused, code 20
      // is -20 dB, code 120 is +30 dB.
      const double depth = -30 + 0.5 * filter.depthCode;
      if (f >= 8000 || depth == 0) return S_OK;
      // Checked after the early exit above, so a bad qCode is reported only when the filter would
      // really be designed.
      if (filter.qCode < 0 || filter.qCode >= 44) return Raise(14, pal::kPalDeviceError);
      const double g = std::pow(10.0, depth / 20);
      const double q = kQTableHx420[filter.qCode];
      const double w0 = 2 * kPi * f;
      // Holds the numerator terms, then the denominator terms after an implied leading 1. At w0
      // the gain is analog[1] / analog[3], which is g in both cases. Moving g to the denominator
      // for cuts makes a cut the exact inverse of the boost of the same size. At -20 dB g is 0.1,
      // so the denominator term is ten times the numerator term.
      const double analog[5] = {1, g >= 1 ? w0 * g / q : w0 / q, w0 * w0, g >= 1 ? w0 / q : w0 / (q * g), w0 * w0};
      s.enabled = 1;
      AnalogToBiquadHx420(analog, f, fs, s);
      return S_OK;
    }
    default:  // types the parameters never produce stay pass-through
      return S_OK;
  }
}

// Front-end routing: hrxModeD, attenuatorShift, hrxModeE, hrxModeF for the
// front and rear microphone, and the wideband gain offset.
struct Routing {
  int modeD[2], shift[2], modeE[2], modeF[2];
  double offset;
};

// The caller checks that attenuation is 0 to 2 before this runs, so mode 4 yields shifts of 3, 2
// or 1. PalToProduct undoes this with 3 minus the front shift. Modes 3 and 4 ignore hrx here and
// add no gain offset.
Routing RouteFor(int mode, int hrx, int attenuation) {
  if (mode == 3) return {{0, 3}, {0, 3}, {3, 0}, {3, 0}, 0};
  if (mode == 4) return {{3 - attenuation, 3}, {3 - attenuation, 3}, {0, 0}, {0, 0}, 0};
  // Mode 0 and the modes the parameters never produce.
  if (hrx) return {{0, 0}, {3, 0}, {0, 3}, {3, 3}, 18};
  return {{3, 0}, {3, 0}, {0, 3}, {0, 3}, 0};
}

// Full-scale table that ProductToPal multiplies by 0.25, 0.5 or 0.75. The first 32 entries go to
// noiseReductionTable and the last 16 to attenuationTableB. PalToProduct compares against values
// from this table, so its thresholds must change along with it.
constexpr double kNoiseReductionBase[48] = {
    12.041, 11.895, 11.747, 11.596, 11.442, 11.285, 11.126, 10.964, 10.799, 10.629, 10.458, 10.282,
    10.103, 9.92,   9.734,  9.542,  9.347,  9.147,  8.943,  8.734,  8.519,  8.3,    8.074,  7.842,
    7.604,  7.36,   7.108,  6.848,  6.581,  6.306,  6.021,  5.726,  5.421,  5.106,  4.777,  4.437,
    4.082,  3.713,  3.327,  2.922,  2.499,  2.053,  1.584,  1.087,  0.561,  0,      0,      0};

// The image holds 32 header bits, ten 16-bit section words from bit 32, and ten 32-bit filter
// specs from bit 192, which end exactly at bit 512. Enlarging one part means moving the parts
// after it.
constexpr int kImageBits = 512;
constexpr int kSpecBase = 192;

// Q2.14 words of a section, truncated toward zero, and back.
RawSectionProductHx420 SectionToFixed(const PalFilterSectionHx420& s, int word) {
  // One is 16384, so 1.99 becomes 32604. A den1 of -1.45424 scales to -23826.3 and is cut to
  // -23826, where rounding down would give -23827.
  auto fixed = [](double x) { return static_cast<int>(pal::TruncateTowardZero(x * 16384.0)); };
  return {s.enabled, fixed(s.b0), fixed(s.b1), fixed(s.b2), fixed(s.den1), fixed(s.den2), word};
}

}  // namespace

const char* AdaptorMessageHx420(int code) {
  return code >= 0 && code < kAdaptorMessageCountHx420 ? kMessages[code] : "";
}

// Bilinear transform of a second-order analog section whose numerator is x[0] to x[2] and whose
// denominator is 1, x[3], x[4]. It writes coefficients only; the caller sets enabled.
void AnalogToBiquadHx420(const double x[5], double f, double fs, PalFilterSectionHx420& s) {
  // Prewarps the transform so that the analog and digital responses agree exactly at f. The
  // divisor requires f to be nonzero.
  const double c = std::tan(kPi * f / fs) / (kPi * f);
  const double d = 4 + 2 * c * x[3] + c * c * x[4];
  // A zero denominator leaves the coefficients in s unchanged.
  if (d == 0) return;
  s.b0 = (4 * x[0] + 2 * c * x[1] + c * c * x[2]) / d;
  s.b1 = (2 * c * c * x[2] - 8 * x[0]) / d;
  s.b2 = (4 * x[0] - 2 * c * x[1] + c * c * x[2]) / d;
  s.den1 = (2 * c * c * x[4] - 8) / d;
  s.den2 = (4 - 2 * c * x[3] + c * c * x[4]) / d;
}

void EncodeFilterSpecHx420(pal::BitImage& image, int base, int k, const FilterSpecHx420* filter) {
  const int at = base + 32 * k;
  // Clearing the whole slot first keeps bits 29 to 31 at zero and makes a null filter read back as
  // type 0, which the decoder replaces with its defaults.
  image.Range(at, at + 31).Set(0);
  if (!filter) return;
  image.Range(at, at + 3).Set(filter->type);
  image.Range(at + 4, at + 7).Set(filter->order);
  image.Range(at + 8, at + 15).Set(filter->centreCode);
  image.Range(at + 16, at + 22).Set(filter->depthCode);
  image.Range(at + 23, at + 28).Set(filter->qCode);
}

void DecodeFilterSpecHx420(pal::BitImage& image, int base, int k, FilterSpecHx420& filter) {
  const int at = base + 32 * k;
  filter.type = image.Range(at, at + 3).Get();
  // For type 0 the other stored fields are ignored, so whatever codes were encoded with it do not
  // survive a round trip.
  if (filter.type == 0) {
    filter = {0, 0, 73, 60, 16};  // 8000 Hz, 0 dB, Q 4.4668
    return;
  }
  filter.order = image.Range(at + 4, at + 7).Get();
  filter.centreCode = image.Range(at + 8, at + 15).Get();
  filter.depthCode = image.Range(at + 16, at + 22).Get();
  filter.qCode = image.Range(at + 23, at + 28).Get();
}

// Single place for the null check on pal_; the callable then receives a reference and its HRESULT
// is passed on unchanged. Output arguments are not touched when pal_ is null.
template <class F>
HRESULT CProductModelHx420::Forward(F&& call) {
  if (!pal_) return pal::PalRaiseMessage(0, pal::kPalDeviceError);
  return call(*pal_);
}

HRESULT CProductModelHx420::Init(ICore* core) {
  CPalHx420* created = nullptr;
  // pal_ is replaced only after creation succeeds, so a failed creation leaves the previous object
  // in place.
  if (HRESULT hr = CreatePalHx420(&created); FAILED(hr)) return hr;
  pal_.reset(created);
  pal_->Init(core);
  return pal_->AddPage(256);
}

HRESULT CProductModelHx420::SetSourceInputType(int type) {
  return Forward([&](CPalHx420& p) { return p.SetSourceInputType(type); });
}
HRESULT CProductModelHx420::SetInputTypeActive(short flag) {
  return Forward([&](CPalHx420& p) { return p.SetInputTypeActive(flag); });
}
HRESULT CProductModelHx420::SetFrequencyTables(const double* a, const double* b, const double* c) {
  return Forward([&](CPalHx420& p) { return p.SetupFrequenciesDefault(a, b, c); });
}
HRESULT CProductModelHx420::SetGraphFrequencies(long n, const double* data) {
  return Forward([&](CPalHx420& p) { return p.SetGraphFrequencies(n, data); });
}
HRESULT CProductModelHx420::SetGraphFrequenciesSafe(SAFEARRAY** data, long n) {
  return Forward([&](CPalHx420& p) { return p.SetGraphFrequenciesSafe(data, n); });
}
HRESULT CProductModelHx420::GetFull(MemoryConstants type, IMemory** rval) {
  return Forward([&](CPalHx420& p) { return p.GetFull(type, reinterpret_cast<IUnknown**>(rval)); });
}
HRESULT CProductModelHx420::InitScratch(long length) {
  // The four scratch addresses lie 512 apart.
  static constexpr int kAddresses[4] = {480, 992, 1504, 2016};
  return Forward([&](CPalHx420& p) { return p.InitScratch(length, 4, kAddresses); });
}
HRESULT CProductModelHx420::ScratchArrayToMemory(long n, BYTE* data, IMemory** rval) {
  return Forward([&](CPalHx420& p) { return p.ScratchArrayToMemory(n, data, reinterpret_cast<IUnknown**>(rval)); });
}
HRESULT CProductModelHx420::MemoryToScratchArray(IMemory* mem, long max, BYTE* data, LONG* actual) {
  return Forward([&](CPalHx420& p) {
    long n = 0;
    const HRESULT hr = p.MemoryToScratchArray(mem, max, data, &n);
    // The count is optional, and it is written even when the call fails, with 0 if the callee did
    // not set it.
    if (actual) *actual = LONG(n);
    return hr;
  });
}
HRESULT CProductModelHx420::ScratchArrayToMemorySafe(SAFEARRAY** data, long n, IMemory** rval) {
  return Forward([&](CPalHx420& p) { return p.ScratchArrayToMemorySafe(data, n, reinterpret_cast<IUnknown**>(rval)); });
}
HRESULT CProductModelHx420::MemoryToScratchArraySafe(IMemory* mem, long max, SAFEARRAY** data) {
  return Forward([&](CPalHx420& p) { return p.MemoryToScratchArraySafe(mem, max, data); });
}
HRESULT CProductModelHx420::EnableToneGenerator(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled) {
  return Forward([&](CPalHx420& p) { return p.EnableToneGenerator(prg, ear, enabled); });
}
HRESULT CProductModelHx420::ReadVCLevel(IProgrammer2* prg, EarConstants ear, DOUBLE* value) {
  return Forward([&](CPalHx420& p) { return p.ReadVCLevel(prg, ear, value); });
}
HRESULT CProductModelHx420::ReadLevelDetectors(IProgrammer2* prg, EarConstants ear, LONG max, DOUBLE* data,
                                               LONG* actual) {
  return Forward([&](CPalHx420& p) {
    long n = 0;
    const HRESULT hr = p.ReadLevelDetectors(prg, ear, max, data, &n);
    if (actual) *actual = LONG(n);
    return hr;
  });
}
HRESULT CProductModelHx420::ReadLevelDetectorsSafe(IProgrammer2* prg, EarConstants ear, LONG max, SAFEARRAY** data) {
  return Forward([&](CPalHx420& p) { return p.ReadLevelDetectorsSafe(prg, ear, max, data); });
}
HRESULT CProductModelHx420::GetSourceInputType(InputTypeConstants* type) {
  if (!type) return E_POINTER;
  return Forward([&](CPalHx420& p) {
    *type = static_cast<InputTypeConstants>(p.SourceInputType());
    return S_OK;
  });
}
HRESULT CProductModelHx420::PutSourceInputType(InputTypeConstants type) {
  SetSourceInputType(type);
  // In a short, -1 is VARIANT_TRUE, the COM form of true. The type is set before it is made
  // active.
  SetInputTypeActive(-1);
  return S_OK;
}

// The handle receives this object along with the model, because its Prepare needs ProductToPal as
// well as the model's own steps. On failure *out keeps its old value, and the local unique_ptr
// releases a model that was not handed over.
HRESULT CProductModelHx420::CreateGraphModel(int type, std::unique_ptr<CGraphModelRefHx420>* out) {
  if (!out) return E_POINTER;
  return Forward([&](CPalHx420& p) {
    std::unique_ptr<CGraphModelHx420> model;
    if (HRESULT hr = p.CreateGraphModel(type, &model); FAILED(hr)) return hr;
    // The non-throwing form turns a failed allocation into E_OUTOFMEMORY, so no bad_alloc escapes
    // from this line.
    auto* handle = new (std::nothrow) CGraphModelRefHx420(*this, std::move(model));
    if (!handle) return E_OUTOFMEMORY;
    out->reset(handle);
    return S_OK;
  });
}

// Setup yields a pointer to the parameter block, ProductToPal fills that block in place, and only
// then can the model prepare from it. The record is not const because the conversion may raise a
// compression ratio that is too small.
HRESULT CGraphModelRefHx420::Prepare(ProductParamsHx420& record) {
  PalParamsHx420* own = nullptr;
  if (HRESULT hr = model_->Setup(&own); FAILED(hr)) return hr;
  if (HRESULT hr = adaptor_.ProductToPal(record, *own); FAILED(hr)) return hr;
  return model_->Prepare();
}

HRESULT CProductModelHx420::SetPalOptions(const ProductParamsHx420& record) {
  return Forward([&](CPalHx420& p) {
    p.SetPageRequirements(record.readPage64, record.requirePage32, record.requirePage64);
    return S_OK;
  });
}

// The memory switches live in the PAL's state and not in PalParamsHx420, so they have their own
// pair of copy methods, used for fControl memory.
HRESULT CProductModelHx420::FeaturesToPal(const ProductParamsHx420& record) {
  return Forward([&](CPalHx420& p) {
    for (int i = 0; i < 5; ++i) p.State().memorySwitch[i] = record.memorySwitch[i];
    return S_OK;
  });
}

HRESULT CProductModelHx420::PalFeaturesToProduct(ProductParamsHx420& record) {
  return Forward([&](CPalHx420& p) {
    for (int i = 0; i < 5; ++i) record.memorySwitch[i] = p.State().memorySwitch[i];
    return S_OK;
  });
}

// The memory type decides what is converted first: fResistor fills the parameter block from the
// record, fControl copies the switches into the PAL's state, and other types go through with the
// block as constructed. A failed conversion returns before the PAL is called.
HRESULT CProductModelHx420::GetControllerMemoryEx(LocationConstants location, MemoryConstants type, IMemory** since,
                                                  ProductParamsHx420& record, IMemory** rval) {
  if (!pal_) return pal::PalRaiseMessage(0, pal::kPalDeviceError);
  PalParamsHx420 pal;
  HRESULT hr = S_OK;
  if (type == fResistor)
    hr = ProductToPal(record, pal);
  else if (type == fControl)
    hr = FeaturesToPal(record);
  if (FAILED(hr)) return hr;
  return pal_->GetControllerMemoryEx(location, type, reinterpret_cast<IUnknown**>(since), &pal,
                                     reinterpret_cast<IUnknown**>(rval));
}

HRESULT CProductModelHx420::SetControllerMemoryEx(IMemory* mem, ProductParamsHx420& record) {
  if (!pal_) return pal::PalRaiseMessage(0, pal::kPalDeviceError);
  if (!mem) return E_POINTER;
  PalParamsHx420 pal;
  MemoryConstants type = fResistor;
  // The type is read before the PAL call because it selects which part of the record is refreshed
  // afterwards.
  if (HRESULT hr = mem->get_Type(&type); FAILED(hr)) return hr;
  if (HRESULT hr = pal_->SetControllerMemoryEx(mem, &pal); FAILED(hr)) return hr;
  // While a derivation is pending the record is left as it was and the call still succeeds.
  if (type == fResistor) return pal.derivationPending == 0 ? PalToProduct(pal, record) : S_OK;
  if (type == fControl) return PalFeaturesToProduct(record);
  return S_OK;
}

// Builds the complete parameter block from the record. An error can come after some fields have
// been written, so callers must not use pal unless this succeeds. The record changes in one
// respect: very small compression ratios are raised.
HRESULT CProductModelHx420::ProductToPal(ProductParamsHx420& record, PalParamsHx420& pal) {
  if (!pal_) return pal::PalRaiseMessage(0, pal::kPalDeviceError);
  pal::BitImage image;
  const PalStateHx420& state = pal_->State();
  // The sample rate used for filter design is the clock divided by 64, so a clock of 1024000 gives
  // 16000.
  const double fs = state.clockFrequency / 64.0;
  // An override wins, then the calibrated difference, then the fixed value 20. The chosen gain is
  // stored without its fraction, so 12.7 is read back as 12.
  const double gT = record.teleGainOverrideOn  ? record.teleGain
                    : state.telecoilCalibrated ? double(state.calibrationA) - double(state.telecoilCalibration)
                                               : 20.0;
  const int m = record.frontEndMode;
  image.Range(0, 1).Set(1);
  image.Range(2, 4).Set(1);
  image.Range(5, 8).Set(m);
  image.Range(9, 16).Set(static_cast<int>(pal::TruncateTowardZero(gT)));
  image.Range(17, 17).Set(record.teleGainOverrideOn);
  image.Range(18, 25).Set(record.directionalCompensationCode);

  int hrxA = 4, hrxB = 4, hrxC = 5, hrxD = 3;
  double thresholds[6] = {-35, -26, -18, -44, -35, -26};
  // The device values replace the defaults as a complete set, so codes and thresholds from the two
  // sources are never mixed.
  if (state.deviceHrxValid) {
    hrxA = state.deviceHrxCodeB;
    hrxB = state.deviceHrxCodeC;
    hrxC = state.deviceHrxModeB;
    hrxD = state.deviceHrxModeC;
    for (int n = 0; n < 6; ++n) thresholds[n] = state.deviceHrxThreshold[n];
  }
  pal.adaptorFlagA = 1;
  pal.adaptorFlagB = 1;
  pal.adaptorWord = record.auxiliaryWord;

  // Has to precede RouteFor, which subtracts this code from 3 without checking it.
  if (record.micAttenuationCode < 0 || record.micAttenuationCode > 2) return Raise(10, MakeHResult(0x800405E8));
  if (record.beta < 0) return Raise(1, pal::kPalDeviceError);

  pal.lowBatteryToneOn = record.lowBatteryToneOn;
  pal.thirdSwitchOn = (m == 3 || m == 4) ? 1 : 0;
  const Routing route = RouteFor(m, record.hrxOn, record.micAttenuationCode);
  for (int mic = 0; mic < 2; ++mic) {
    pal.hrxModeA[mic] = record.hrxOn ? 3 : 0;
    pal.hrxModeD[mic] = route.modeD[mic];
    pal.attenuatorShift[mic] = route.shift[mic];
    pal.hrxModeE[mic] = route.modeE[mic];
    pal.hrxModeF[mic] = route.modeF[mic];
    pal.hrxCodeB[mic] = hrxA;
    pal.hrxCodeC[mic] = hrxB;
    pal.hrxModeB[mic] = hrxC;
    pal.hrxModeC[mic] = hrxD;
    for (int n = 0; n < 6; ++n) pal.hrxThreshold[n][mic] = thresholds[n];
  }
  pal.frontAttenuatorOn = m == 3 ? 0 : 1;
  pal.rearAttenuatorOn = m == 0 ? 0 : 1;
  pal.delayA = 0.0;
  pal.delayB = 0.1;
  pal.micAttenuation = m == 4 ? 1 : 0;
  pal.modeSixFlag = 0;
  pal.inputMode = m == 3 ? 1 : m == 4 ? 2 : 0;

  // DesignSection does not write to unused filters, so without this reset they would keep
  // coefficients from an earlier conversion.
  for (PalFilterSectionHx420& s : pal.filters) s = PalFilterSectionHx420{};
  pal.frontEndFlag = 0;
  for (int k = 0; k < 10; ++k)
    if (HRESULT hr = DesignSection(record.filterSpecs[k], fs, pal.filters[k]); FAILED(hr)) return hr;
  if (m == 3 || m == 4) {
    // The two numerator terms cancel at DC, so this section blocks a constant offset.
    SetSection(pal.filters[kMicComp1], -0.999019214864206, 0.999019214864206, 0, -0.998038429728411, 0);
    // Apart from the cap, g is the next section's gain at DC, since 2 * 0.0468264 / (1 -
    // 0.9063472) is 1. With gT = 20, g is about 28.18 and b about 1.32.
    const double g = std::pow(10.0, (gT + 9) / 20);
    // The cap keeps b below 2, the upper end of the Q2.14 range. It takes effect once gT passes
    // about 23.57, and from there the section's gain stops rising.
    const double b = std::min(g * 0.0468264154904264, 1.99);
    SetSection(pal.filters[kMicComp2], b, b, 0, -0.906347169019147, 0);
  }
  // Only the word of a raw section is saved; its coefficients are recomputed from the filter specs
  // and never read from the record.
  for (int k = 0; k < 10; ++k) image.Range(32 + 16 * k, 47 + 16 * k).Set(record.rawSections[k].word);
  for (int k = 0; k < 10; ++k) EncodeFilterSpecHx420(image, kSpecBase, k, &record.filterSpecs[k]);
  image.ToBytes(pal.rawPage[8].data(), kImageBits / 8);

  pal.externalVolumeControl = record.externalVolumeControl;
  // With external control the level is sent as 0, so the record's own volume does not come back
  // from PalToProduct.
  pal.volumeLevel = record.externalVolumeControl ? 0.0 : record.volume;
  // The routing offset is folded into the gain here and taken off again in PalToProduct. In mode 0
  // with hrxOn, a setting of 10 is sent as 28 and read back as 10.
  pal.widebandGain = route.offset + record.widebandGain;
  pal.mainFlag29 = record.timeCodesOn;
  pal.fastAttackCode = record.fastAttackCode;
  pal.fastReleaseCode = record.fastReleaseCode;
  pal.slowAttackCode = record.slowAttackCode;
  pal.slowReleaseCode = record.slowReleaseCode;
  pal.agcoThreshold = record.agcoThreshold;
  // The factor keeps 0 dB just below 1.0.
  pal.clipLevelPositive = std::pow(10.0, record.clipLevel / 20) * 0.999999999;
  pal.clipLevelNegative = -pal.clipLevelPositive;
  pal.stacking = record.stacking;
  for (int c = 0; c < 4; ++c) pal.channelSize[c] = record.channelSize[c];
  for (int b = 0; b < kBandsHx420; ++b) pal.bandGain[b] = record.bandGain[b];

  for (int c = 0; c < 4; ++c) {
    ProductChannelHx420& in = record.channels[c];
    PalChannelHx420& out = pal.channels[c];
    out.channelCodeA = in.channelCodeA;
    out.channelCodeB = in.channelCodeB;
    out.lowerThreshold = in.lowerThreshold;
    out.upperThreshold = in.upperThreshold;
    out.lowLevelGain = in.lowLevelGain;
    out.highLevelGain = in.highLevelGain;
    // Avoids dividing by zero or a negative ratio below, and writes the raised value back to the
    // caller's record.
    if (in.compressionRatio < 0.000001) in.compressionRatio = 0.000001;
    double& slope = out.compressionSlope;
    // Slope is the gain change per unit of level: a ratio of 1 gives 0, 2 gives -0.5, and 100 or
    // more is treated as the limiter with -1.
    slope = in.compressionRatio >= 100 ? -1.0 : 1.0 / in.compressionRatio - 1.0;
    // Four of the five quantities fix the fifth, and deriveMode names the one to compute. With
    // thresholds 50 and 80, a slope of -0.5 and a high level gain of 10, case 2 gives a low level
    // gain of 10 + 30 * 0.5 = 25. A zero slope, or equal thresholds in case 4, would divide by
    // zero and is handled separately. Results go to the PAL block and not to the record.
    switch (in.deriveMode) {
      case 0:
        out.lowerThreshold =
            slope == 0 ? out.upperThreshold : out.upperThreshold - (out.highLevelGain - out.lowLevelGain) / slope;
        break;
      case 1:
        out.upperThreshold =
            slope == 0 ? out.lowerThreshold : out.lowerThreshold + (out.highLevelGain - out.lowLevelGain) / slope;
        break;
      case 2: out.lowLevelGain = out.highLevelGain - (out.upperThreshold - out.lowerThreshold) * slope; break;
      case 3: out.highLevelGain = out.lowLevelGain + (out.upperThreshold - out.lowerThreshold) * slope; break;
      case 4:
        slope = out.upperThreshold == out.lowerThreshold
                    ? 0.0
                    : (out.highLevelGain - out.lowLevelGain) / (out.upperThreshold - out.lowerThreshold);
        break;
      default: return Raise(7, pal::kPalDeviceError);
    }
  }

  const int nr = record.noiseReductionCode;
  pal.noiseReductionOn = nr >= 1 && nr <= 3 ? 1 : 0;
  // Codes 1 to 3 scale the table by a quarter, a half or three quarters; other codes switch the
  // feature off and write zeros to both tables.
  const double scale = pal.noiseReductionOn ? 0.25 * nr : 0.0;
  for (int i = 0; i < 48; ++i) {
    double& v = i < 32 ? pal.noiseReductionTable[i] : pal.attenuationTableB[i - 32];
    v = kNoiseReductionBase[i] * scale;
  }
  pal.feedbackCancellerOn = record.feedbackCancellerOn;
  pal.memoryToneFrequency = record.memoryToneFrequency;
  pal.memoryToneLevel = record.memoryToneLevel;
  pal.lowBatteryToneFrequency = record.lowBatteryToneFrequency;
  pal.lowBatteryToneLevel = record.lowBatteryToneLevel;
  pal.configWordOverride = 1;
  pal.configWordSetting = 10000;
  pal.configFlagSetting = 1;
  return S_OK;
}

// Rebuilds the record from the header fields, words and specs in the page 8 image and from the
// derived values in pal. The gain it returns is the one that was in effect, even when no override
// was set.
HRESULT CProductModelHx420::PalToProduct(PalParamsHx420& pal, ProductParamsHx420& record) {
  if (!pal_) return pal::PalRaiseMessage(0, pal::kPalDeviceError);
  pal::BitImage image;
  image.FromBytes(pal.rawPage[8].data(), kImageBits / 8);
  const int m = image.Range(5, 8).Get();
  record.frontEndMode = m;
  record.teleGainOverrideOn = image.Range(17, 17).Get();
  record.directionalCompensationCode = image.Range(18, 25).Get();
  // The cast restores the sign of the 8-bit field: a stored 253 is read as -3.
  record.teleGain = static_cast<std::int8_t>(image.Range(9, 16).Get());
  for (int k = 0; k < 10; ++k) record.rawSections[k].word = image.Range(32 + 16 * k, 47 + 16 * k).Get();
  for (int k = 0; k < 10; ++k) DecodeFilterSpecHx420(image, kSpecBase, k, record.filterSpecs[k]);

  record.auxiliaryWord = pal.adaptorWord;
  record.lowBatteryToneOn = pal.lowBatteryToneOn;
  // ProductToPal writes 3 or 0 here, so values above 1 mean on.
  const bool hrx = pal.hrxModeA[0] > 1;
  record.hrxOn = hrx ? 1 : 0;
  const PalStateHx420& state = pal_->State();
  record.micAttenuationCode = 0;
  record.beta = 0;
  if (m == 4) {
    record.micAttenuationCode = 3 - pal.attenuatorShift[0];
  } else if (m == 2) {
    const double tm = state.micSpacing * 0.001 / 343.0 * 1e6;
    // A spacing of zero makes tm zero, and beta then becomes 0 instead of the result of a division
    // by zero.
    record.beta = tm != 0 ? pal.delayB / tm : 0.0;
  }
  // Runs after the words have been read from the image, because each section is rebuilt whole and
  // must carry its word over.
  for (int k = 0; k < 10; ++k) record.rawSections[k] = SectionToFixed(pal.filters[k], record.rawSections[k].word);

  // Modes 3 and 4 match neither test and keep an offset of 0, in line with RouteFor.
  double offset = 0;
  if (hrx && (m == 0 || m == 2 || m == 5 || m == 6 || m == 7)) offset = 18;
  if (hrx && m == 1) offset = 12;
  record.externalVolumeControl = pal.externalVolumeControl;
  record.volume = pal.volumeLevel;
  record.widebandGain = pal.widebandGain - offset;
  record.stacking = pal.stacking;
  for (int c = 0; c < 4; ++c) record.channelSize[c] = pal.channelSize[c];
  for (int b = 0; b < kBandsHx420; ++b) record.bandGain[b] = pal.bandGain[b];
  for (int c = 0; c < 4; ++c) {
    const PalChannelHx420& in = pal.channels[c];
    ProductChannelHx420& out = record.channels[c];
    // Depends on the channel sizes having been copied just above; a channel of size 0 is not in
    // use.
    out.inUse = record.channelSize[c] != 0 ? 1 : 0;
    out.channelCodeA = in.channelCodeA;
    out.channelCodeB = in.channelCodeB;
    out.lowerThreshold = in.lowerThreshold;
    out.upperThreshold = in.upperThreshold;
    out.lowLevelGain = in.lowLevelGain;
    out.highLevelGain = in.highLevelGain;
    // A slope of -1 is the limiter; any other slope gives a finite ratio
    // except exactly -1, which is caught first.
    out.compressionRatio = in.compressionSlope == -1.0 ? 100.0 : 1.0 / (in.compressionSlope + 1.0);
  }
  record.timeCodesOn = pal.mainFlag29;
  record.fastAttackCode = pal.fastAttackCode;
  record.fastReleaseCode = pal.fastReleaseCode;
  record.slowAttackCode = pal.slowAttackCode;
  record.slowReleaseCode = pal.slowReleaseCode;
  record.agcoThreshold = pal.agcoThreshold;
  // Guards the logarithm against zero and positive levels. The negated comparison also catches
  // NaN, and the replacement value corresponds to -120 dB.
  if (!(pal.clipLevelNegative <= -0.000001)) pal.clipLevelNegative = -0.000001;
  record.clipLevel = 20 * std::log10(-pal.clipLevelNegative);
  if (pal.noiseReductionOn == 0) {
    record.noiseReductionCode = 0;
  } else {
    // The first table entry is enough to recover the code. Codes 1, 2 and 3 store about 3.01, 6.02
    // and 9.03, and each lies just above its threshold of 2.922, 5.726 or 8.734.
    const double v = pal.noiseReductionTable[0];
    record.noiseReductionCode = v > 11.895 ? 4 : v > 8.734 ? 3 : v > 5.726 ? 2 : v > 2.922 ? 1 : 0;
  }
  record.feedbackCancellerOn = pal.feedbackCancellerOn;
  record.memoryToneFrequency = pal.memoryToneFrequency;
  record.memoryToneLevel = pal.memoryToneLevel;
  record.lowBatteryToneFrequency = pal.lowBatteryToneFrequency;
  record.lowBatteryToneLevel = pal.lowBatteryToneLevel;
  record.recordNotValid = 0;
  return S_OK;
}

}  // namespace hx420
