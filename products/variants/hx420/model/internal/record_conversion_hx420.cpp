/*
 * Translates between a parameter collection, whose values are list indexes, and the product
 * record, whose fields hold physical values or chip codes. Both fitting directions find a row's
 * position by name through R() and use it in two parallel tables, kFittingRowsHx420 for the name
 * and kConversionsHx420 for the codes, so the two must keep the same order. The way in reads and
 * checks all rows before it writes a field; the way out picks the nearest list entry. The memory
 * switches bypass the conversion table and are copied by row position as plain integers.
 */
#include <string>
#include <string_view>

#include "com/errorinfo.h"
#include "paramaccess/paramaccess.h"
#include "product_params.h"
#include "product_params_hx420.h"

namespace hx420 {

namespace {

// Compares whole names, case included, and gives -1 when none matches. The result is used as a
// table position without a further check, so a name in R() must match its row to the letter.
int RowOf(std::u16string_view name) {
  for (int i = 0; i < kFittingRowCountHx420; ++i)
    if (name == kFittingRowsHx420[i].Name) return i;
  return -1;
}

const OLECHAR* Name(int row) { return reinterpret_cast<const OLECHAR*>(kFittingRowsHx420[row].Name); }

// Row positions by name, found once; the rows are generated, so a missing
// name is a programming fault caught by the tests.
struct Rows {
  int lth[4], uth[4], hlgain[4], cr[4], band[17], ch[4];
  int agco, fastAttack, fastRelease, slowAttack, slowRelease, stacking, lowCut, highCut;
  int eq[5][3];  // EQ2..EQ6: centre, depth, Q
  int wideband, vc, externalVc, pc, feMode, micAtten, hrx, lowBat, lowBatFreq, lowBatLevel, memFreq, memLevel,
      noiseReduction, feedbackCanceller;
};

const Rows& R() {
  // The lambda runs once, on the first call; the language makes concurrent first callers wait
  // until the table is complete.
  static const Rows rows = [] {
    Rows r{};
    auto n = [](const std::u16string& s) { return RowOf(s); };
    for (int c = 0; c < 4; ++c) {
      const std::u16string k(1, char16_t(u'1' + c));
      r.lth[c] = n(u"LTH" + k);
      r.uth[c] = n(u"UTH" + k);
      r.hlgain[c] = n(u"HLGAIN" + k);
      r.cr[c] = n(u"CR" + k);
      r.ch[c] = n(u"ch" + k);
    }
    for (int b = 0; b < 17; ++b) {
      std::u16string s = u"bandgn";
      // Digits are widened one by one because there may be two: b = 9 gives "10" and the name
      // bandgn10, which the single-character form used for the channels could not build.
      for (char ch : std::to_string(b + 1)) s += char16_t(ch);
      r.band[b] = n(s);
    }
    for (int e = 0; e < 5; ++e) {
      // e = 0 gives EQ2 and e = 4 gives EQ6; the same e is later added to kFirstEqSlotHx420, so
      // EQ2 lives in filter slot 3 and EQ6 in slot 7.
      const std::u16string k = u"EQ" + std::u16string(1, char16_t(u'2' + e));
      r.eq[e][0] = n(k + u"Centre");
      r.eq[e][1] = n(k + u"Depth");
      r.eq[e][2] = n(k + u"Q");
    }
    r.agco = n(u"AGCO");
    r.fastAttack = n(u"Fast Attack");
    r.fastRelease = n(u"Fast Release");
    r.slowAttack = n(u"Slow Attack");
    r.slowRelease = n(u"Slow Release");
    r.stacking = n(u"stacking");
    r.lowCut = n(u"LowCutCorner");
    r.highCut = n(u"HighCutCorner");
    r.wideband = n(u"WidebandGain");
    r.vc = n(u"VC");
    r.externalVc = n(u"ExternalVC");
    r.pc = n(u"PC");
    r.feMode = n(u"FEMode");
    r.micAtten = n(u"MTMicAtten");
    r.hrx = n(u"HRX");
    r.lowBat = n(u"LowBat");
    r.lowBatFreq = n(u"LowBatToneFreq");
    r.lowBatLevel = n(u"LowBatToneLevel");
    r.memFreq = n(u"MemToneFreq");
    r.memLevel = n(u"MemToneLevel");
    r.noiseReduction = n(u"Noise Reduction");
    r.feedbackCanceller = n(u"FeedBackCanceller");
    return r;
  }();
  return rows;
}

HRESULT OutOfLimits(int row, LONG value) {
  return com::ReportErrorUtf8(kConversionErrorHx420, "The value " + std::to_string(value) + " of parameter \"" +
                                                         com::ToUtf8(std::u16string_view(kFittingRowsHx420[row].Name)) +
                                                         "\" lies outside its limits. [PAL]");
}

}  // namespace

// Fields that no parameter feeds, such as teleGain, the raw sections and filter slots 1, 8 and 9,
// keep what the caller's record held.
HRESULT ParamsToRecord(IParameters* params, ProductParamsHx420& record) {
  if (!params) return E_POINTER;
  // Every value is checked before the first is used: a clamped one would
  // program a setting nobody chose.
  LONG index[kFittingRowCountHx420];
  for (int i = 0; i < kFittingRowCountHx420; ++i) {
    index[i] = qel::GetParamValue(params, Name(i));
    // Count is one past the last index: in a list of 44 entries 43 passes and 44 is refused. The
    // check also keeps the later lookup in v inside the Codes array.
    if (index[i] < 0 || index[i] >= kConversionsHx420[i].Count) return OutOfLimits(i, index[i]);
  }
  auto v = [&](int row) {
    const RowConversionHx420& c = kConversionsHx420[row];
    return c.Codes ? c.Codes[index[row]] : double(index[row]);
  };
  // The cast drops any fraction, so it suits only rows whose record values are whole codes;
  // physical values go through v instead.
  auto code = [&](int row) { return static_cast<int>(v(row)); };
  const Rows& r = R();
  ProductParamsHx420& p = record;
  for (int c = 0; c < 4; ++c) {
    ProductChannelHx420& ch = p.channels[c];
    ch.lowerThreshold = v(r.lth[c]);
    ch.upperThreshold = v(r.uth[c]);
    ch.highLevelGain = v(r.hlgain[c]);
    ch.compressionRatio = v(r.cr[c]);
    // These three are constants of this product rather than parameters, so they replace the
    // struct's defaults of 2, 5 and 4 on every conversion.
    ch.channelCodeA = 0;
    ch.channelCodeB = 3;
    ch.deriveMode = 2;  // the low-level gain follows from the others
  }
  p.agcoThreshold = v(r.agco);
  p.fastAttackCode = code(r.fastAttack);
  p.fastReleaseCode = code(r.fastRelease);
  p.slowAttackCode = code(r.slowAttack);
  p.slowReleaseCode = code(r.slowRelease);
  p.timeCodesOn = 1;
  for (int b = 0; b < 17; ++b) p.bandGain[b] = code(r.band[b]);
  for (int c = 0; c < 4; ++c) p.channelSize[c] = code(r.ch[c]);
  p.stacking = code(r.stacking);
  // The braces replace the whole filter, so depth and Q become 0; the first two numbers are type
  // and order, making this a first-order low cut and the next a first-order high cut.
  p.filterSpecs[kLowCutSlotHx420] = {1, 1, code(r.lowCut), 0, 0};
  p.filterSpecs[kHighCutSlotHx420] = {3, 1, code(r.highCut), 0, 0};
  for (int e = 0; e < 5; ++e) {
    // Set field by field, and order is not among them: an equaliser slot keeps the order already
    // in the record.
    FilterSpecHx420& s = p.filterSpecs[kFirstEqSlotHx420 + e];
    s.type = 2;
    s.centreCode = code(r.eq[e][0]);
    s.depthCode = code(r.eq[e][1]);
    s.qCode = code(r.eq[e][2]);
  }
  p.teleGainOverrideOn = 0;
  p.widebandGain = v(r.wideband);
  p.volume = v(r.vc);
  p.externalVolumeControl = code(r.externalVc);
  p.clipLevel = v(r.pc);
  p.frontEndMode = code(r.feMode);
  p.directionalCompensationOn = 0;
  p.micAttenuationCode = code(r.micAtten);
  p.hrxOn = code(r.hrx);
  p.lowBatteryToneOn = code(r.lowBat);
  p.lowBatteryToneFrequency = v(r.lowBatFreq);
  p.lowBatteryToneLevel = v(r.lowBatLevel);
  p.memoryToneFrequency = v(r.memFreq);
  p.memoryToneLevel = v(r.memLevel);
  p.noiseReductionCode = code(r.noiseReduction);
  p.feedbackCancellerOn = code(r.feedbackCanceller);
  return S_OK;
}

// Reads back only fields that have a parameter. The constants set by ParamsToRecord, such as
// timeCodesOn and deriveMode, are not looked at, so a record that differs in them yields the same
// parameters.
HRESULT RecordToParams(IParameters* params, const ProductParamsHx420& record) {
  if (!params) return E_POINTER;
  const Rows& r = R();
  auto set = [&](int row, double x) {
    const RowConversionHx420& c = kConversionsHx420[row];
    // The search covers indexes 0 to Count - 1, so a value beyond the list lands on its end: noise
    // reduction code 4 becomes index 3. Without Codes the field itself is the index, cut to an
    // integer and not limited here.
    const LONG value = c.Codes ? model::NearestIndex(x, c.Codes, 0, c.Count - 1) : LONG(x);
    qel::SetParamValue(params, Name(row), value);
  };
  const ProductParamsHx420& p = record;
  for (int c = 0; c < 4; ++c) {
    set(r.lth[c], p.channels[c].lowerThreshold);
    set(r.uth[c], p.channels[c].upperThreshold);
    set(r.hlgain[c], p.channels[c].highLevelGain);
    set(r.cr[c], p.channels[c].compressionRatio);
    set(r.ch[c], p.channelSize[c]);
  }
  set(r.agco, p.agcoThreshold);
  set(r.fastAttack, p.fastAttackCode);
  set(r.fastRelease, p.fastReleaseCode);
  set(r.slowAttack, p.slowAttackCode);
  set(r.slowRelease, p.slowReleaseCode);
  for (int b = 0; b < 17; ++b) set(r.band[b], p.bandGain[b]);
  set(r.stacking, p.stacking);
  set(r.lowCut, p.filterSpecs[kLowCutSlotHx420].centreCode);
  set(r.highCut, p.filterSpecs[kHighCutSlotHx420].centreCode);
  // The slot's type is ignored: an empty filter still sets its three parameters, and its depth
  // code 60 means 0 dB.
  for (int e = 0; e < 5; ++e) {
    const FilterSpecHx420& s = p.filterSpecs[kFirstEqSlotHx420 + e];
    set(r.eq[e][0], s.centreCode);
    set(r.eq[e][1], s.depthCode);
    set(r.eq[e][2], s.qCode);
  }
  set(r.wideband, p.widebandGain);
  set(r.vc, p.volume);
  set(r.externalVc, p.externalVolumeControl);
  set(r.pc, p.clipLevel);
  set(r.feMode, p.frontEndMode);
  set(r.micAtten, p.micAttenuationCode);
  set(r.hrx, p.hrxOn);
  set(r.lowBat, p.lowBatteryToneOn);
  set(r.lowBatFreq, p.lowBatteryToneFrequency);
  set(r.lowBatLevel, p.lowBatteryToneLevel);
  set(r.memFreq, p.memoryToneFrequency);
  set(r.memLevel, p.memoryToneLevel);
  set(r.noiseReduction, p.noiseReductionCode);
  set(r.feedbackCanceller, p.feedbackCancellerOn);
  return S_OK;
}

// The limits are checked over the whole collection first, so a refusal leaves the record's
// switches untouched.
HRESULT FeaturesToRecord(IParameters* features, ProductParamsHx420& record) {
  if (HRESULT hr = model::CheckLimits(features); FAILED(hr)) return hr;
  for (int i = 0; i < kFeatureRowCountHx420; ++i)
    record.memorySwitch[i] = qel::GetParamValue(features, reinterpret_cast<const OLECHAR*>(kFeatureRowsHx420[i].Name));
  return S_OK;
}

// The switches are written first and brought within limits afterwards, and the result of that last
// step is what the caller gets.
HRESULT RecordToFeatures(IParameters* features, const ProductParamsHx420& record) {
  if (!features) return E_POINTER;
  for (int i = 0; i < kFeatureRowCountHx420; ++i)
    qel::SetParamValue(features, reinterpret_cast<const OLECHAR*>(kFeatureRowsHx420[i].Name), record.memorySwitch[i]);
  return model::KeepWithinLimits(features);
}

}  // namespace hx420
