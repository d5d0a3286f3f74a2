// The product record to the chip records and back.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "chip_conversion.h"
#include "com/errorinfo.h"
#include "product_model.h"

namespace model {

namespace {

// Converts a product record into the chip parameters and the chip state, and reads both back.
// ParamsToPalParams packs the front-end codes and six filter entries into one raw page, designs
// the filter sections and works out the gains. CompletePalParams starts from such a page and
// designs the sections again, while PalParamsToParams turns the chip values back into record
// fields. The battery and volume control settings take a separate path through the shared state.
// Both directions use the same bit ranges, offsets and tables, so a change to one side needs its
// counterpart on the other.
constexpr double kSecondsPerMetre = 0.0029154518950437317;
// Both tables are indexed by the transition speed code, 0 to 7. The values in the first must stay
// distinct, because PalParamsToParams finds the speed by searching it; the second repeats 11 and
// 12 and could not serve for that.
constexpr int kEcFirst[8] = {120, 60, 39, 29, 23, 19, 16, 14};
constexpr int kEcSecond[8] = {11, 11, 11, 11, 11, 12, 12, 12};

bool IsOneOf(int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

HRESULT Fail(HRESULT hr, const char* text) { return com::ReportErrorUtf8(hr, text); }

// Input gain steps and the HRX wideband offset by HRX and front-end mode.
struct InputSteps {
  int Pair[4][2];
  double OffsetDb;
};

// Modes that are in none of the three lists fall into group 3. The offset is added to the wideband
// gain on the way to the chip and subtracted on the way back, so both conversions must call this
// with the same HRX, mode and kind.
InputSteps StepsFor(bool hrx, int mode, int kind) {
  const int group = IsOneOf(mode, {0, 7, 10, 12})       ? 0
                    : IsOneOf(mode, {1, 9, 11, 13, 14}) ? 1
                    : IsOneOf(mode, {3, 5, 6, 18})      ? 2
                                                        : 3;
  static constexpr InputSteps kOn[4] = {{{{0, 3}, {3, 3}, {0, 0}, {3, 0}}, 18},
                                        {{{0, 0}, {3, 3}, {0, 0}, {3, 3}}, 12},
                                        {{{3, 0}, {3, 3}, {0, 0}, {0, 3}}, 18},
                                        {{{0, 0}, {3, 3}, {0, 0}, {3, 3}}, 18}};
  static constexpr InputSteps kOff[4] = {{{{0, 3}, {0, 3}, {3, 0}, {3, 0}}, 0},
                                         {{{0, 0}, {0, 0}, {2, 2}, {2, 2}}, 0},
                                         {{{3, 0}, {3, 0}, {0, 3}, {0, 3}}, 0},
                                         {{{0, 0}, {0, 0}, {3, 3}, {3, 3}}, 0}};
  InputSteps s = hrx ? kOn[group] : kOff[group];
  // Group 1 has an offset of 12 dB with HRX on, but these kinds take 18. Kind 8 does so in mode 1
  // alone: mode 9 with kind 8 stays at 12.
  if (hrx && group == 1 && (kind == 1 || kind == 14 || (kind == 8 && mode == 1))) s.OffsetDb = 18;
  return s;
}

// Bits of the front-end block, first cell first.
struct FrontEndField {
  // Both ends are inclusive, so 250 to 255 is a field of six bits.
  int First, Last;
};
constexpr FrontEndField kCornerBits{10, 17}, kModeBits{18, 25}, kQBits{26, 33}, kShelfCornerBits{34, 41},
    kShelfReferenceBits{42, 49}, kLowFreqBits{65, 72}, kBetaBits{74, 81}, kDaiGainBits{250, 255};

pal::BitRange Field(pal::BitImage& image, FrontEndField f) { return image.Range(f.First, f.Last); }

// Restores the sign of a value held in eight bits: 251 read from the page becomes -5.
int SignedByte(int v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }

}  // namespace

// The record is changed as well: very small compression ratios are raised and the noise filter
// specifications are stored in it. A failure returns at once and can leave the chip record partly
// filled, so the result counts only on success.
HRESULT CProductModel::ParamsToPalParams(ProductParams& r, pal::PalParams& chip) {
  pal::PalState* state = nullptr;
  pal_->GetPalState(&state);
  const int w = state->WideBandwidth;
  // The wide bandwidth flag doubles the sample rate. A clock of 2048000 gives 16000 Hz with the
  // flag at 0 and 32000 Hz with it at 1.
  const double fs = state->ClockRate / (64.0 * (2 - w));
  // Time for sound to cross the port spacing, which is in millimetres: 10 mm gives about 29.2
  // microseconds, held here in seconds.
  const double scale = state->CtlX65 * 0.001 * kSecondsPerMetre;
  const int mode = r.FrontEndModeCode;

  // The record's own level wins when its flag is set, then the difference of two state values,
  // then the fixed 20. The clamp that follows keeps the result within the signed byte the page has
  // for it.
  double q = r.Reserved6[1] ? r.FrontEndLevel : state->CtlX64 ? state->CtlX0 - state->CtlX48 : 20.0;
  q = std::clamp(q, -128.0, 127.0);

  // Front-end block.
  pal::BitImage page;
  page.Range(0, 7).Set(1);
  page.Range(8, 9).Set(1);
  Field(page, kCornerBits).Set(r.DaiCompCfCode);
  Field(page, kModeBits).Set(mode);
  Field(page, kQBits).Set(static_cast<int>(pal::TruncateTowardZero(q)));
  Field(page, kShelfCornerBits).Set(r.FrontEndWord10);
  Field(page, kShelfReferenceBits).Set(r.FrontEndWord11);
  page.Range(51, 51).Set(r.Reserved6[1]);
  // Three bits for each of the first four channels, bits 53 to 64, whatever the channel count is.
  // The low frequency code follows directly at bit 65.
  for (int c = 0; c < 4; ++c) page.Range(53 + 3 * c, 55 + 3 * c).Set(r.Channels[c].CompressorMode);
  Field(page, kLowFreqBits).Set(r.LowFreqEqCode);
  page.Range(73, 73).Set(r.FrontEndFlag);
  // Beta is stored in hundredths. Adding a half before the floor rounds to the nearest: 0.29 * 100
  // comes out just below 29 in floating point and would otherwise be stored as 28.
  Field(page, kBetaBits).Set(static_cast<int>(std::floor(r.Beta * 100 + 0.5)));
  Field(page, kDaiGainBits).Set(r.DaiCompGainCode);

  // The attenuation must be an exact multiple: -12 gives index 2, while -3 gives 0.5 and is
  // refused. The page is still local at this point, so a refusal leaves the chip's raw page as it
  // was.
  const double micIndex = -r.MicAttenuation / 6.0;
  if (micIndex != 0 && micIndex != 1 && micIndex != 2)
    return Fail(MakeHResult(0x800405E8), "The mic attenuation can only be 0, -6, or -12 dB. [PAL]");
  if (r.Beta < 0) return Fail(kConversionError, "The value for beta must be greater than 0. [PAL]");

  pal::PalWork& work = chip.Work;
  const InputSteps steps = StepsFor(r.Hrx != 0, mode, kind_);
  int pairs[4][2];
  std::copy(&steps.Pair[0][0], &steps.Pair[0][0] + 8, &pairs[0][0]);
  // With HRX off, these kinds take their steps from the record instead of the table.
  if (!r.Hrx && (kind_ == 1 || kind_ == 13 || kind_ == 14)) {
    pairs[0][0] = pairs[0][1] = pairs[1][0] = pairs[1][1] = r.Reserved31[0];
    pairs[2][0] = pairs[2][1] = pairs[3][0] = r.Reserved31[1];
  }
  // Row 1 supplies the gain steps and row 3 the headroom steps. Mode 0 with HRX off, for a kind
  // that uses the table, gives 0, 3 and 3, 0.
  work.InputGainStep[0] = pairs[1][0];
  work.InputGainStep[1] = pairs[1][1];
  work.HeadroomStep[0] = pairs[3][0];
  work.HeadroomStep[1] = pairs[3][1];

  work.InputKind = IsOneOf(mode, {3, 4, 18, 19}) ? 1 : (mode == 6 || mode == 14) ? 0 : 2;
  const bool noiseOnly = r.NoiseInsertionCode == 3 || r.NoiseInsertionCode == 4;
  // Each flag drops for one group of modes, the same lists as groups 2 and 0 in StepsFor, and both
  // drop for noise insertion codes 3 and 4. Keep the lists in step with StepsFor.
  work.InputFlagA = !(IsOneOf(mode, {3, 5, 6, 18}) || noiseOnly);
  work.InputFlagB = !(IsOneOf(mode, {0, 7, 10, 12}) || noiseOnly);
  work.FrontEndMode = mode;
  chip.InputMode = mode;
  std::copy(r.EqBandGainCode, r.EqBandGainCode + 16, work.EqBandGainCode);
  // The sixteen band gains travel as the three select groups of pages 0 and 3.
  std::copy(r.EqBandGainCode, r.EqBandGainCode + 8, chip.SelectA);
  std::copy(r.EqBandGainCode + 8, r.EqBandGainCode + 12, chip.SelectB);
  std::copy(r.EqBandGainCode + 12, r.EqBandGainCode + 16, chip.SelectC);

  chip.DirectionalDelay = DirectionalDelay(mode, scale, r.Beta);

  // Gives every section a defined value before the design steps below. Sections 3 to 10 come from
  // the equaliser specifications, the first three from the front-end design.
  for (auto& s : chip.Section) s = IdentitySection();
  for (int k = 3; k <= 10; ++k) {
    // Type 7 marks a section given directly by its fixed-point coefficients, so no design is run
    // for it.
    if (r.EqSections[k].Type == 7) {
      BiquadFromFixed(r.FixedSections[k], chip.Section[k]);
    } else if (HRESULT hr = DesignFilterSection(r.EqSections[k], fs, bandLimit_, chip.Section[k]); FAILED(hr)) {
      return hr;
    }
  }
  pal::FilterSection raw;
  BiquadFromFixed(r.FixedSections[0], raw);
  FrontEndArgs args{.Mode = mode,
                    .Kind = kind_,
                    .ShelfCornerCode = r.FrontEndWord10,
                    .ShelfReferenceCode = r.FrontEndWord11,
                    .Q = q,
                    .DaiGainCode = r.DaiCompGainCode,
                    .DaiCornerCode = r.DaiCompCfCode,
                    .Fs = fs,
                    .BandLimit = bandLimit_,
                    .FrontEndFlag = r.FrontEndFlag,
                    .LowFreqEqCode = r.LowFreqEqCode,
                    .PortSpacingMm = state->CtlX65,
                    .Beta = r.Beta,
                    .RawSection = &raw};
  if (HRESULT hr = DesignFrontEndFilters(args, chip.Section); FAILED(hr)) return hr;

  // Six entries of 28 bits fill the gap between beta and the gain code exactly: entry 3 starts at
  // bit 82 and entry 8 ends at bit 249. The page has no room for sections 9 and 10, which travel
  // in the chip's shape records.
  for (int e = 3; e <= 8; ++e) EncodeTableEntry(page, e, &r.EqSections[e]);
  page.ToBytes(chip.RawPage[FrontEndPage(kind_)].data(), pal::kPageBytes);
  for (int i = 0; i < 2; ++i) {
    const FilterSpec& s = r.EqSections[9 + i];
    chip.Shape[i] = {s.Type, s.Order, s.CentreCode, s.DepthCode, s.QCode, s.Spare};
  }
  chip.ChannelCount = std::clamp(r.ChannelCount, 0, 16);
  std::copy(r.CrossoverCode, r.CrossoverCode + 15, work.CrossoverEdge);

  // The first channel's mode decides for all channels which of the five quantities of the gain
  // curve is worked out from the other four.
  const int completion = r.Channels[0].CompressorMode;
  for (int c = 0; c < chip.ChannelCount; ++c) {
    ChannelBlock& b = r.Channels[c];
    pal::ChannelRecord& ch = chip.Channel[c];
    ch.CodeA = b.FastAttackCode;
    ch.CodeB = b.FastReleaseCode;
    ch.CodeC = b.ChannelWord2[0];
    ch.CodeD = b.ChannelWord2[1];
    ch.CodeE = b.ChannelSlowAttackCode;
    ch.CodeF = b.ChannelSlowReleaseCode;
    ch.CodeG = b.SquelchAttackCode;
    ch.CodeH = b.SquelchReleaseCode;
    ch.ChannelMode = b.CompressorMode;
    ch.FloorDb = b.SquelchThreshold;
    // A squelch threshold of -120 or lower switches the ratio to 0.
    ch.SquelchRatio = b.SquelchThreshold > -120.0 ? b.SquelchRatioCode : 0;
    // The floor keeps the division below away from zero and is written back to the caller's
    // record.
    if (b.CompressionRatio < 1e-6) b.CompressionRatio = 1e-6;
    // Gain change per dB of input: a ratio of 1 gives 0, 2 gives -0.5, and 100 or more counts as
    // full limiting, -1.
    const double s = b.CompressionRatio >= 100.0 ? -1.0 : 1.0 / b.CompressionRatio - 1.0;
    double tl = b.LowerThreshold, tu = b.UpperThreshold, g1 = b.LowLevelGain, g2 = b.ChannelLevel14, slope = s;
    // The gain runs in a straight line from g1 at tl to g2 at tu. With slope -0.5, thresholds 50
    // and 80 and g1 = 20, case 3 gives g2 = 5; case 0 gets tl = 50 back from the other values. A
    // zero slope or equal thresholds would divide by zero, so cases 0, 1 and 4 handle them apart.
    switch (completion) {
      case 0: tl = s == 0 ? tu : tu - (g2 - g1) / s; break;
      case 1: tu = s == 0 ? tl : (g2 - g1) / s + tl; break;
      case 2: g1 = g2 - s * (tu - tl); break;
      case 3: g2 = g1 + s * (tu - tl); break;
      case 4: slope = tu == tl ? 0 : (g2 - g1) / (tu - tl); break;
      default: return Fail(kConversionError, "Not enough I/O parameters were specified. [PAL]");
    }
    ch.LowerThresholdDb = tl;
    ch.UpperThresholdDb = tu;
    ch.LowGainDb = g1;
    ch.HighGainDb = g2;
    ch.SlopeWord = slope;
  }

  work.VolumeControlDb = r.VolumeControl;
  work.WidebandGainDb = r.WidebandGain + steps.OffsetDb;
  work.AgcoThresholdDb = r.AgcoThreshold;
  // One attack code feeds three chip fields; PalParamsToParams reads back the first.
  chip.Page3Code96 = chip.Page3Code101 = chip.Page3Code106 = r.AgcoAttackCode;
  chip.Page3Code111 = r.AgcoReleaseCode;
  chip.Page3Bit149 = r.AgcoAdaptiveMode;
  work.PowerControlDb = r.PowerControl;
  chip.FeedbackCancellerOn = r.FeedbackCanceller;
  chip.FeedbackSetting = r.FbcAcousticDelayCode;
  chip.Page1Code17 = (mode == 7 || mode == 17) ? r.EcNrMinCode : r.NoiseReductionCode;
  chip.VolumeFloorDb = r.Level548;
  // Kind 4 gets the number of 6 dB steps here and the other kinds get the dB value: -12 becomes 2
  // or stays -12.
  work.MicAttenuationDb = kind_ == 4 ? std::abs(std::trunc(r.MicAttenuation)) / 6.0 : std::trunc(r.MicAttenuation);
  chip.Page1Code7 = static_cast<int>(micIndex);
  work.NoiseLevelDb = -80 + r.NoiseLevelCode;
  chip.Page3Code245 = r.NoiseInsertionCode;
  chip.Page3Code248 = r.NoiseTypeCode;

  for (auto& s : chip.NoiseSection) s = IdentitySection();
  if (r.NoiseTypeCode == 2) {
    for (int i = 0; i < 4; ++i) BiquadFromFixed(r.FixedSections2[i], chip.NoiseSection[i]);
  } else {
    // The four noise filter specifications live in the record's words 699-722.
    FilterSpec specs[4];
    for (int i = 0; i < 4; ++i) {
      // The first two specifications share the low cut corner and the last two the high cut
      // corner. The orders are left at 0 here and go to DesignBandLimits as separate codes.
      specs[i] = FilterSpec{2, 0, i < 2 ? r.NoiseLowCutCornerCode : r.NoiseHighCutCornerCode, 0, 0, 0};
      chip.NoiseShape[i] = {specs[i].Type, specs[i].Order, specs[i].CentreCode, specs[i].DepthCode, specs[i].QCode, 0};
    }
    // The bytes are copied over unchanged, so a change in the size of FilterSpec must stop the
    // build here.
    static_assert(sizeof(specs) == sizeof(r.Reserved699));
    std::memcpy(r.Reserved699, specs, sizeof(specs));
    if (HRESULT hr = DesignBandLimits(specs, r.NoiseInsertionCode, r.NoiseTypeCode, r.NoiseLowCutOrderCode,
                                      r.NoiseHighCutOrderCode, fs, bandLimit_, chip.NoiseSection);
        FAILED(hr))
      return hr;
  }

  chip.Page3Spare2 = r.Hrx ? -54 : -36;
  chip.NoiseReductionMin = r.EcNrMinCode;
  chip.NoiseReductionMax = r.EcNrMaxCode;
  const int speed = std::clamp(r.EcTransSpeedCode, 0, 7);
  chip.Page8Code202 = chip.Page8Code229 = kEcFirst[speed];
  chip.Page8Code237 = kEcSecond[speed];
  chip.Page8Code216 = r.EcWbWeightCode;
  chip.Page8Code221 = r.EcWbAttackCode;
  chip.Page8Code225 = r.EcWbReleaseCode;
  return S_OK;
}

// The raw page, the shape records and any raw coefficients in the chip's sections must be filled
// in before this runs, since it reads all three. It replaces the delay, the mode and the designed
// sections.
HRESULT CProductModel::CompletePalParams(pal::PalParams& chip) {
  pal::PalState* state = nullptr;
  pal_->GetPalState(&state);
  const double fs = state->ClockRate / (64.0 * (2 - state->WideBandwidth));
  pal::BitImage page;
  page.FromBytes(chip.RawPage[FrontEndPage(kind_)].data(), pal::kPageBytes);
  const int mode = Field(page, kModeBits).Get();
  const double beta = Field(page, kBetaBits).Get() * 0.01;
  const double scale = state->CtlX65 * 0.001 * kSecondsPerMetre;
  // Modes in none of the branches keep a delay of 0. With 10 mm spacing the first branch gives
  // about 29.2 microseconds, and beta 0.5 halves that in the second, which is capped at 60. The
  // third drops delays under 4, so 1 mm, about 2.9, becomes 0.
  double tau = 0;
  if (IsOneOf(mode, {1, 9, 11, 13}))
    tau = scale * 1e6;
  else if (mode == 2 || mode == 8)
    tau = std::min(scale * beta * 1e6, 60.0);
  else if (IsOneOf(mode, {15, 16, 17}))
    tau = scale * 1e6 >= 4 ? scale * 1e6 : 0;
  chip.DirectionalDelay = tau;
  chip.Work.FrontEndMode = mode;

  // Every section but the raw ones is designed again from its codes, so that
  // a memory read gives the same sections the conversion would.
  FilterSpec specs[11];
  for (int e = 3; e <= 8; ++e) DecodeTableEntry(page, e, specs[e]);
  for (int i = 0; i < 2; ++i) {
    const pal::ShapeEntry& s = chip.Shape[i];
    specs[9 + i] = {s.Type, s.ParamA, s.Corner, s.ParamB, s.ParamC, s.Word};
  }
  for (int k = 3; k <= 10; ++k) {
    // Raw sections have no codes to design from; the coefficients already in the chip record stay.
    if (specs[k].Type == 7) continue;
    if (HRESULT hr = DesignFilterSection(specs[k], fs, bandLimit_, chip.Section[k]); FAILED(hr)) return hr;
  }
  // Copied first because the front-end design writes to the same array it would otherwise read the
  // raw section from.
  const pal::FilterSection raw = chip.Section[0];
  FrontEndArgs args{
      .Mode = mode,
      .Kind = kind_,
      .ShelfCornerCode = Field(page, kShelfCornerBits).Get() ? Field(page, kShelfCornerBits).Get() : 25,
      .ShelfReferenceCode = Field(page, kShelfReferenceBits).Get() ? Field(page, kShelfReferenceBits).Get() : 37,
      .Q = double(SignedByte(Field(page, kQBits).Get())),
      .DaiGainCode = Field(page, kDaiGainBits).Get(),
      .DaiCornerCode = Field(page, kCornerBits).Get(),
      .Fs = fs,
      .BandLimit = bandLimit_,
      .FrontEndFlag = page.Range(73, 73).Get(),
      .LowFreqEqCode = Field(page, kLowFreqBits).Get(),
      .PortSpacingMm = state->CtlX65,
      .Beta = beta,
      .RawSection = &raw};
  return DesignFrontEndFilters(args, chip.Section);
}

// The record is input as well as output. Its HRX setting must already be right, because it selects
// the offset taken off the wideband gain, and some fields keep their old value when the chip has
// nothing to tell.
HRESULT CProductModel::PalParamsToParams(const pal::PalParams& chip, ProductParams& r) {
  pal::BitImage page;
  page.FromBytes(chip.RawPage[FrontEndPage(kind_)].data(), pal::kPageBytes);
  r.DaiCompCfCode = Field(page, kCornerBits).Get();
  r.FrontEndModeCode = Field(page, kModeBits).Get();
  r.FrontEndLevel = SignedByte(Field(page, kQBits).Get());
  r.FrontEndWord10 = Field(page, kShelfCornerBits).Get();
  // A corner code of 0 is read as the default 25, and the reference code below as 37, matching
  // CompletePalParams.
  if (r.FrontEndWord10 == 0) r.FrontEndWord10 = 25;
  r.FrontEndWord11 = Field(page, kShelfReferenceBits).Get();
  if (r.FrontEndWord11 == 0) r.FrontEndWord11 = 37;
  r.Reserved6[1] = page.Range(51, 51).Get();
  r.LowFreqEqCode = Field(page, kLowFreqBits).Get();
  r.FrontEndFlag = page.Range(73, 73).Get();
  r.Beta = Field(page, kBetaBits).Get() * 0.01;
  r.DaiCompGainCode = Field(page, kDaiGainBits).Get();
  for (int e = 3; e <= 8; ++e) {
    const int type = r.EqSections[e].Type;
    DecodeTableEntry(page, e, r.EqSections[e]);
    // An entry decoded as type 0 keeps the type the record had before.
    if (r.EqSections[e].Type == 0) r.EqSections[e].Type = type;
  }
  for (int i = 0; i < 2; ++i) {
    const pal::ShapeEntry& s = chip.Shape[i];
    r.EqSections[9 + i] = {s.Type, s.ParamA, s.Corner, s.ParamB, s.ParamC, s.Word};
  }
  // Runs after the page entries and shape records are decoded, since both supply the types tested
  // here.
  for (int k = 3; k <= 10; ++k)
    if (r.EqSections[k].Type == 7) BiquadToFixed(chip.Section[k], r.FixedSections[k]);

  const pal::PalWork& work = chip.Work;
  std::copy(chip.SelectA, chip.SelectA + 8, r.EqBandGainCode);
  std::copy(chip.SelectB, chip.SelectB + 4, r.EqBandGainCode + 8);
  std::copy(chip.SelectC, chip.SelectC + 4, r.EqBandGainCode + 12);
  r.ChannelCount = chip.ChannelCount;
  std::copy(work.CrossoverEdge, work.CrossoverEdge + 15, r.CrossoverCode);
  for (int c = 0; c < std::clamp(chip.ChannelCount, 0, 16); ++c) {
    const pal::ChannelRecord& ch = chip.Channel[c];
    ChannelBlock& b = r.Channels[c];
    b.FastAttackCode = ch.CodeA;
    b.FastReleaseCode = ch.CodeB;
    b.ChannelWord2[0] = ch.CodeC;
    b.ChannelWord2[1] = ch.CodeD;
    b.ChannelSlowAttackCode = ch.CodeE;
    b.ChannelSlowReleaseCode = ch.CodeF;
    b.SquelchAttackCode = ch.CodeG;
    b.SquelchReleaseCode = ch.CodeH;
    b.CompressorMode = ch.ChannelMode;
    b.LowerThreshold = ch.LowerThresholdDb;
    b.UpperThreshold = ch.UpperThresholdDb;
    b.LowLevelGain = ch.LowGainDb;
    b.ChannelLevel14 = ch.HighGainDb;
    b.SquelchThreshold = ch.FloorDb;
    b.SquelchRatioCode = ch.SquelchRatio;
    // Inverse of the slope formula: -0.5 gives 2. Slopes of -1 and below give 100, which avoids
    // dividing by zero, so a ratio of 250 comes back as 100.
    b.CompressionRatio = ch.SlopeWord <= -1.0 ? 100.0 : 1.0 / (ch.SlopeWord + 1.0);
  }
  // Needs the mode code that was read from the page above.
  const InputSteps steps = StepsFor(r.Hrx != 0, r.FrontEndModeCode, kind_);
  r.VolumeControl = work.VolumeControlDb;
  r.WidebandGain = work.WidebandGainDb - steps.OffsetDb;
  r.AgcoThreshold = work.AgcoThresholdDb;
  r.AgcoAttackCode = chip.Page3Code96;
  r.AgcoReleaseCode = chip.Page3Code111;
  r.AgcoAdaptiveMode = chip.Page3Bit149;
  r.PowerControl = work.PowerControlDb;
  r.FeedbackCanceller = chip.FeedbackCancellerOn;
  r.FbcAcousticDelayCode = chip.FeedbackSetting;
  r.NoiseReductionCode = chip.Page1Code17;
  // The clamp limits the result to 0, -6 or -12, the values ParamsToPalParams accepts.
  r.MicAttenuation = -6.0 * std::clamp(chip.Page1Code7, 0, 2);
  r.NoiseLevelCode = work.NoiseLevelDb + 80;
  r.NoiseInsertionCode = chip.Page3Code245;
  r.NoiseTypeCode = chip.Page3Code248;
  if (r.NoiseTypeCode == 2)
    for (int i = 0; i < 4; ++i) BiquadToFixed(chip.NoiseSection[i], r.FixedSections2[i]);
  r.NoiseLowCutCornerCode = chip.NoiseShape[0].Corner;
  r.NoiseHighCutCornerCode = chip.NoiseShape[2].Corner;
  if (r.NoiseTypeCode != 2) {
    // The higher order designs both sections of its pair; a band limit the
    // chip does not apply tells no order.
    const auto designed = [](const pal::FilterSection& s) { return s.Num1 != 0 && s.Den1 != 0; };
    // If the first section of a pair was not designed, the order code already in the record stays.
    if (designed(chip.NoiseSection[0])) r.NoiseLowCutOrderCode = designed(chip.NoiseSection[1]) ? 1 : 0;
    if (designed(chip.NoiseSection[2])) r.NoiseHighCutOrderCode = designed(chip.NoiseSection[3]) ? 1 : 0;
  }
  r.EcNrMinCode = chip.NoiseReductionMin;
  r.EcNrMaxCode = chip.NoiseReductionMax;
  // A value that is not in the table gives index 8, which the remainder turns into speed 0.
  r.EcTransSpeedCode = int(std::find(kEcFirst, kEcFirst + 8, chip.Page8Code202) - kEcFirst) % 8;
  r.EcWbWeightCode = chip.Page8Code216;
  r.EcWbAttackCode = chip.Page8Code221;
  r.EcWbReleaseCode = chip.Page8Code225;
  r.Unconverted = 0;
  return S_OK;
}

HRESULT CProductModel::ParamsToPalState(ProductParams& r) {
  pal::PalState* state = nullptr;
  if (HRESULT hr = pal_->GetPalState(&state); FAILED(hr)) return hr;
  // The threshold counts hundredths above 1.0: 10 gives 1.10, and the later levels follow at 1.02
  // and 0.98.
  const double v = r.LowBatThresh * 0.01 + 1.0;
  const double levels[pal::kLevelEntries][2] = {
      {3.0, v}, {9.0, v - 0.08}, {15.0, v - 0.12}, {15.0, v - 0.12}, {15.0, v - 0.12}};
  for (int i = 0; i < pal::kLevelEntries; ++i) {
    state->AttenDb[i] = levels[i][0];
    state->LevelA[i] = levels[i][1];
  }
  // The default volume step never lies above the range.
  if (r.DigVCDefault > r.DigVCRange) r.DigVCDefault = r.DigVCRange;
  state->CtlW236 = r.DigVCThresh + 40;
  state->CtlZ84 = r.DigVCRange;
  state->CtlZ90 = r.DigVCDefault;
  state->NoExternalVolumeControl = r.ExtVC == 0 ? 1 : 0;
  return S_OK;
}

HRESULT CProductModel::PalStateToParams(ProductParams& r) {
  pal::PalState* state = nullptr;
  if (HRESULT hr = pal_->GetPalState(&state); FAILED(hr)) return hr;
  // The first level carries the threshold without an offset. Rounding matters: 15 is stored as
  // 1.15, which comes back as slightly less than 15 and would be cut to 14.
  r.LowBatThresh = static_cast<int32_t>(std::lround((state->LevelA[0] - 1.0) * 100.0));
  r.DigVCThresh = state->CtlW236 - 40;
  r.DigVCRange = state->CtlZ84;
  // Applies the same limit as the write side, in case the state holds a default above its range.
  r.DigVCDefault = std::min(state->CtlZ90, state->CtlZ84);
  return S_OK;
}

}  // namespace model
