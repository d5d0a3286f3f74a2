/*
 * Converts parameter collections to the product record and back. The internal parameters are
 * mostly positions in value lists, and one rule table, built on first use, drives both directions:
 * writing looks the position up in the rule's array, reading searches that array for the nearest
 * entry. Controller parameters go through a second table that copies plain integers by member
 * pointer. Conversions into the record check the limits before they write a field, so a refused
 * value leaves the record as it was.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "com/bstr.h"
#include "com/errorinfo.h"
#include "com/unknown.h"
#include "com/variant.h"
#include "model_tables.h"
#include "paramaccess/paramaccess.h"
#include "product_params.h"
#include "qel/parameters.h"
#include "record_rules.h"

namespace model {

namespace {

// List and ListSize belong together: a rule must take both from the same id, since the size is
// what keeps a lookup inside the array.
const double* List(int id) { return kProductValuesDefs[id].Values; }
int ListSize(int id) { return kProductValuesDefs[id].Count; }

// Takes the array by reference so that its length is deduced. A pointer would not compile here, so
// a size cannot silently come out wrong.
template <size_t N>
constexpr int SizeOf(const double (&)[N]) {
  return int(N);
}

// Builds the table in conversion order. The field functions capture nothing, because a rule stores
// plain function pointers; the channel, band or section reaches them through the rule's index
// instead.
std::vector<RecordRule> MakeRules() {
  std::vector<RecordRule> rules;
  using IntF = int32_t* (*)(ProductParams&, int);
  using DblF = double* (*)(ProductParams&, int);
  // `size` is the number of accepted positions, so a value may run from 0 to size - 1. Exactly one
  // of the two field functions is set in each rule, and the conversions test DoubleField to tell
  // which.
  auto addInt = [&](std::u16string name, const double* table, int size, IntF f, int index = 0) {
    rules.push_back({std::move(name), table, size, f, nullptr, index});
  };
  auto addDbl = [&](std::u16string name, const double* table, int size, DblF f, int index = 0) {
    rules.push_back({std::move(name), table, size, nullptr, f, index});
  };
  // Appends a one-digit number counted from 1: (u"LTH", 0) gives LTH1 and (u"LTH", 7) gives LTH8.
  // More than nine members would run past the digits.
  auto family = [](const char16_t* prefix, int c) { return prefix + std::u16string(1, char16_t(u'1' + c)); };
  // One array shared by many rules. Each rule passes its own size, and that size alone sets the
  // range of its parameter.
  const double* index = conv::kIndexCode;

  for (int c = 0; c < 8; ++c)
    addDbl(
        family(u"LTH", c), List(3), ListSize(3), [](ProductParams& r, int i) { return &r.Channels[i].LowerThreshold; },
        c);
  addDbl(u"AGCO", List(9), ListSize(9), [](ProductParams& r, int) { return &r.AgcoThreshold; });
  for (int c = 0; c < 8; ++c)
    addDbl(
        family(u"LLGAIN", c), List(5), ListSize(5), [](ProductParams& r, int i) { return &r.Channels[i].LowLevelGain; },
        c);
  for (int c = 0; c < 8; ++c)
    addDbl(
        family(u"CR", c), conv::kRatio, SizeOf(conv::kRatio),
        [](ProductParams& r, int i) { return &r.Channels[i].CompressionRatio; }, c);
  for (int c = 0; c < 8; ++c)
    addDbl(
        family(u"SQUELCH", c), List(13), ListSize(13),
        [](ProductParams& r, int i) { return &r.Channels[i].SquelchThreshold; }, c);
  // Size 3 admits positions 0 to 2 here, while the attack and release rules below admit 0 to 11
  // from the same array.
  for (int c = 0; c < 8; ++c)
    addInt(
        family(u"SQRATIO", c), index, 3, [](ProductParams& r, int i) { return &r.Channels[i].SquelchRatioCode; }, c);
  for (int c = 0; c < 8; ++c)
    addInt(
        family(u"FA", c), index, 12, [](ProductParams& r, int i) { return &r.Channels[i].FastAttackCode; }, c);
  for (int c = 0; c < 8; ++c)
    addInt(
        family(u"FR", c), index, 12, [](ProductParams& r, int i) { return &r.Channels[i].FastReleaseCode; }, c);
  for (int c = 0; c < 8; ++c)
    addInt(
        family(u"SA", c), index, 12, [](ProductParams& r, int i) { return &r.Channels[i].ChannelSlowAttackCode; }, c);
  for (int c = 0; c < 8; ++c)
    addInt(
        family(u"SR", c), index, 12, [](ProductParams& r, int i) { return &r.Channels[i].ChannelSlowReleaseCode; }, c);
  for (int c = 0; c < 8; ++c)
    addInt(
        family(u"SQA", c), index, 12, [](ProductParams& r, int i) { return &r.Channels[i].SquelchAttackCode; }, c);
  for (int c = 0; c < 8; ++c)
    addInt(
        family(u"SQR", c), index, 12, [](ProductParams& r, int i) { return &r.Channels[i].SquelchReleaseCode; }, c);
  addInt(u"Slow Attack", conv::kAttackReleaseCode, SizeOf(conv::kAttackReleaseCode),
         [](ProductParams& r, int) { return &r.AgcoAttackCode; });
  addInt(u"Slow Release", conv::kAttackReleaseCode, SizeOf(conv::kAttackReleaseCode),
         [](ProductParams& r, int) { return &r.AgcoReleaseCode; });
  addInt(u"AGCO Adaptive Mode", index, 2, [](ProductParams& r, int) { return &r.AgcoAdaptiveMode; });
  // The sixteen band parameters in row order.
  for (int b = 0; b < 16; ++b)
    addInt(
        kInternalParams1[b + 92].Name, index, 25, [](ProductParams& r, int i) { return &r.EqBandGainCode[i]; }, b);
  // The arrays differ in length and lose it when stored as pointers, so the sizes sit in a
  // parallel list. Both lists must keep the same order.
  const double* crossovers[] = {conv::kCrossover1, conv::kCrossover2, conv::kCrossover3, conv::kCrossover4,
                                conv::kCrossover5, conv::kCrossover6, conv::kCrossover7};
  const int crossoverSizes[] = {SizeOf(conv::kCrossover1), SizeOf(conv::kCrossover2), SizeOf(conv::kCrossover3),
                                SizeOf(conv::kCrossover4), SizeOf(conv::kCrossover5), SizeOf(conv::kCrossover6),
                                SizeOf(conv::kCrossover7)};
  for (int k = 0; k < 7; ++k)
    addInt(
        family(u"CF", k), crossovers[k], crossoverSizes[k], [](ProductParams& r, int i) { return &r.CrossoverCode[i]; },
        k);

  // These take a section number, not the number in the parameter's name: EQ1 uses section 9, EQ2
  // to EQ7 use sections 3 to 8, and EQ8 uses section 10. RulesToRecord sets the section types to
  // match.
  auto centre = [](ProductParams& r, int s) { return &r.EqSections[s].CentreCode; };
  auto order = [](ProductParams& r, int s) { return &r.EqSections[s].Order; };
  auto depth = [](ProductParams& r, int s) { return &r.EqSections[s].DepthCode; };
  auto q = [](ProductParams& r, int s) { return &r.EqSections[s].QCode; };
  // Marks the rule added last, so it must be called directly after the add it is meant for.
  auto replaceable = [&](CodeTable CodeTables::*table) { rules.back().Replaceable = table; };
  addInt(u"EQ1Centre", conv::kEq1Centre, SizeOf(conv::kEq1Centre), centre, 9);
  addInt(u"EQ1Order", conv::kOrderCode, 2, order, 9);
  struct Peak {
    const double* Centre;
    int CentreSize;
    const double* Depth;
    int DepthSize;
  };
  const Peak peaks[] = {
      {conv::kEq2Centre, SizeOf(conv::kEq2Centre), conv::kEq24Depth, SizeOf(conv::kEq24Depth)},
      {conv::kEq3Centre, SizeOf(conv::kEq3Centre), conv::kEq3Depth, SizeOf(conv::kEq3Depth)},
      {conv::kEq4Centre, SizeOf(conv::kEq4Centre), conv::kEq24Depth, SizeOf(conv::kEq24Depth)},
      {conv::kEq5Centre, SizeOf(conv::kEq5Centre), conv::kEq57Depth, SizeOf(conv::kEq57Depth)},
      {conv::kEq6Centre, SizeOf(conv::kEq6Centre), conv::kEq6Depth, SizeOf(conv::kEq6Depth)},
      {conv::kEq7Centre, SizeOf(conv::kEq7Centre), conv::kEq57Depth, SizeOf(conv::kEq57Depth)},
  };
  // k = 0 is EQ2 in section 3 and k = 5 is EQ7 in section 8. The rows of `peaks` must stay in that
  // order.
  for (int k = 0; k < 6; ++k) {
    const std::u16string eq = u"EQ" + std::u16string(1, char16_t(u'2' + k));
    addInt(eq + u"Centre", peaks[k].Centre, peaks[k].CentreSize, centre, 3 + k);
    // k = 1 is EQ3, the one rule whose array comes from the product's CodeTables. Its own table
    // and size are then not consulted.
    if (k == 1) replaceable(&CodeTables::Eq3Centre);
    addInt(eq + u"Depth", peaks[k].Depth, peaks[k].DepthSize, depth, 3 + k);
    addInt(eq + u"Q", index, 32, q, 3 + k);
  }
  addInt(u"EQ8Centre", conv::kEq8Centre, SizeOf(conv::kEq8Centre), centre, 10);
  addInt(u"EQ8Order", conv::kOrderCode, 2, order, 10);
  addDbl(u"WidebandGain", List(7), ListSize(7), [](ProductParams& r, int) { return &r.WidebandGain; });
  addDbl(u"VC", List(8), ListSize(8), [](ProductParams& r, int) { return &r.VolumeControl; });
  addDbl(u"PC", List(9), ListSize(9), [](ProductParams& r, int) { return &r.PowerControl; });
  addInt(u"FEMode", conv::kFrontEndModeCode, SizeOf(conv::kFrontEndModeCode),
         [](ProductParams& r, int) { return &r.FrontEndModeCode; });
  addInt(u"LowFreqEQ", conv::kLowFreqEqCode, SizeOf(conv::kLowFreqEqCode),
         [](ProductParams& r, int) { return &r.LowFreqEqCode; });
  addDbl(u"Beta", List(11), ListSize(11), [](ProductParams& r, int) { return &r.Beta; });
  addInt(u"DAICompGain", conv::kDaiGainCode, SizeOf(conv::kDaiGainCode),
         [](ProductParams& r, int) { return &r.DaiCompGainCode; });
  addInt(u"DAICompCF", conv::kDaiCornerCode, SizeOf(conv::kDaiCornerCode),
         [](ProductParams& r, int) { return &r.DaiCompCfCode; });
  addDbl(u"MicAtten", List(32), ListSize(32), [](ProductParams& r, int) { return &r.MicAttenuation; });
  addInt(u"EC_NRMin", index, 5, [](ProductParams& r, int) { return &r.EcNrMinCode; });
  addInt(u"EC_NRMax", index, 5, [](ProductParams& r, int) { return &r.EcNrMaxCode; });
  addInt(u"EC_TransSpeed", index, 8, [](ProductParams& r, int) { return &r.EcTransSpeedCode; });
  addInt(u"EC_WB_Weight", conv::kEcWbWeight, SizeOf(conv::kEcWbWeight),
         [](ProductParams& r, int) { return &r.EcWbWeightCode; });
  addInt(u"EC_WB_Attack", index, 12, [](ProductParams& r, int) { return &r.EcWbAttackCode; });
  addInt(u"EC_WB_Release", index, 12, [](ProductParams& r, int) { return &r.EcWbReleaseCode; });
  // Without a table the value goes into the field unchanged; the size 2 still limits it to 0 or 1.
  addInt(u"HRX", nullptr, 2, [](ProductParams& r, int) { return &r.Hrx; });
  addInt(u"FeedBackCanceller", nullptr, 2, [](ProductParams& r, int) { return &r.FeedbackCanceller; });
  addInt(u"FBC AcouDelay", index, 64, [](ProductParams& r, int) { return &r.FbcAcousticDelayCode; });
  addInt(u"Noise Reduction", index, 5, [](ProductParams& r, int) { return &r.NoiseReductionCode; });
  addInt(u"Noise Insertion", index, 6, [](ProductParams& r, int) { return &r.NoiseInsertionCode; });
  addInt(u"Noise Type", index, 2, [](ProductParams& r, int) { return &r.NoiseTypeCode; });
  addInt(u"Noise Level", index, 75, [](ProductParams& r, int) { return &r.NoiseLevelCode; });
  addInt(u"Noise LC Order", index, 2, [](ProductParams& r, int) { return &r.NoiseLowCutOrderCode; });
  addInt(u"Noise HC Order", index, 2, [](ProductParams& r, int) { return &r.NoiseHighCutOrderCode; });
  addInt(u"Noise LC Corner", index, 73, [](ProductParams& r, int) { return &r.NoiseLowCutCornerCode; });
  addInt(u"Noise HC Corner", index, 74, [](ProductParams& r, int) { return &r.NoiseHighCutCornerCode; });
  return rules;
}

HRESULT OutOfLimits(const RecordRule& rule, LONG value) {
  std::string name;
  // Each UTF-16 unit is cut down to one char, which keeps the text intact only for plain ASCII
  // names.
  for (char16_t c : rule.Name) name += char(c);
  return com::ReportErrorUtf8(kConversionError, "The value " + std::to_string(value) + " of parameter \"" + name +
                                                    "\" lies outside its limits. [PAL]");
}

}  // namespace

// The list is built once, at the first call, and lives until the program ends, so references to it
// and to its names stay valid.
const std::vector<RecordRule>& RecordRules() {
  static const std::vector<RecordRule> rules = MakeRules();
  return rules;
}

// Binary search for the entry of t[a..b] closest to x; the entries must rise or fall steadily.
// With {0, 10, 20, 30} and x = 17 the middle is c = 1, 17 lies between 10 and 20, and 20 is
// nearer, so the result is 2. An x beyond either end gives that end: 40 returns 3.
int NearestIndex(double x, const double* t, int a, int b) {
  if (a == b) return a;
  // The sign turns a falling table into a rising one for the comparisons below.
  const double d = t[b] - t[a] > 0 ? 1.0 : -1.0;
  for (;;) {
    const int c = a + (b - a) / 2;
    const int s1 = x - t[c] > 0 ? 1 : -1;
    const int s2 = x - t[c + 1] > 0 ? 1 : -1;
    // Opposite signs mean that x lies between two neighbours. A tie goes to the higher index.
    // Reading c + 1 is in range, since a < b keeps c below b.
    if (s1 != s2) return d * (t[c + 1] - x) > d * (x - t[c]) ? c : c + 1;
    if (d * x > d * t[c])
      a = c + 1;
    else
      b = c;
    if (a == b) return a;
  }
}

// The rule's table, or the product's own where it replaces the shared one.
CodeTable TableOf(const RecordRule& rule, const CodeTables& codes) {
  // The member pointer is resolved against the caller's `codes`, so the one shared rule list can
  // serve products with different arrays.
  return rule.Replaceable ? codes.*rule.Replaceable : CodeTable{rule.Table, rule.Size};
}

namespace {

// `value` gives a parameter's value by name.
template <class Value>
HRESULT RulesToRecord(Value value, ProductParams& record, const CodeTables& codes) {
  const auto& rules = RecordRules();
  // Every value is checked before the first is written: an index outside its
  // array would read past it, and a clamped one would program a setting nobody chose.
  std::vector<LONG> values(rules.size());
  for (size_t i = 0; i < rules.size(); ++i) {
    values[i] = value(rules[i].Name);
    // Count is the first position refused: a table of 3 entries accepts 2 and reports 3. The error
    // names the first offending rule in table order.
    if (values[i] < 0 || values[i] >= TableOf(rules[i], codes).Count) return OutOfLimits(rules[i], values[i]);
  }
  // Second pass, reached only when all values fit. The positions in `values` match those in
  // `rules`, so neither list may be reordered in between.
  for (size_t i = 0; i < rules.size(); ++i) {
    const RecordRule& rule = rules[i];
    const CodeTable table = TableOf(rule, codes);
    const double v = table.Codes ? table.Codes[values[i]] : double(values[i]);
    if (rule.DoubleField)
      *rule.DoubleField(record, rule.Index) = v;
    else
      *rule.IntField(record, rule.Index) = static_cast<int32_t>(v);
  }
  // From here on come fields that no rule fills. They get fixed values, so the record does not
  // depend on what the caller had in them.
  for (int c = 0; c < 8; ++c) {
    record.Channels[c].CompressorMode = 3;
    record.Channels[c].UpperThreshold = 110.0;
  }
  record.ChannelCount = 8;
  record.FrontEndFlag = 1;
  record.Reserved6[1] = 0;
  // The types follow the section numbers used by the rules: 3 to 8 for EQ2 to EQ7, 9 for EQ1 and
  // 10 for EQ8.
  for (int s = 3; s <= 8; ++s) record.EqSections[s].Type = 2;
  record.EqSections[9].Type = 1;
  record.EqSections[10].Type = 3;
  return S_OK;
}

}  // namespace

HRESULT ParamsToRecord(IParameters* params, ProductParams& record, const CodeTables& codes) {
  if (!params) return E_POINTER;
  return RulesToRecord(
      [&](const std::u16string& name) {
        // The cast relies on OLECHAR being a 16-bit character like char16_t, as it is on Windows.
        return qel::GetParamValue(params, reinterpret_cast<const OLECHAR*>(name.c_str()));
      },
      record, codes);
}

HRESULT ParamsToRecord(IParameters* params, qel::ParameterIndex& index, ProductParams& record,
                       const CodeTables& codes) {
  if (!params) return E_POINTER;
  // Binds the index to this collection before the first lookup by name; a caller can pass the same
  // index again for further conversions.
  index.Use(params);
  return RulesToRecord([&](const std::u16string& name) { return index.Value(name); }, record, codes);
}

namespace {

// The pages keep each channel's gain net of the largest one, which the
// wideband gain takes up, and not that amount itself. Move gain between the
// wideband gain and the channels, keeping every channel's total, so that both
// land on values their lists hold: else an odd or large amount comes back
// rounded or clamped and the read fitting is louder or softer than the device.
void SplitGainOntoLists(ProductParams& r) {
  const double* wideband = List(7);
  const int widebandCount = ListSize(7);
  // The first and last entries are taken as the limits, so this list must rise from its lowest
  // value to its highest.
  const double lowest = List(5)[0], highest = List(5)[ListSize(5) - 1];
  const int channels = std::clamp(r.ChannelCount, 0, 8);
  if (channels == 0) return;
  double best = 0.0, bestCost = 0.0, bestShift = 0.0;
  bool found = false;
  for (int i = 0; i < widebandCount; ++i) {
    // What the wideband gain gives up, the channels receive. With a wideband gain of 12 and a list
    // value of 10 the shift is 2, and a channel at -3 moves to -1: the total is 9 before and
    // after.
    const double shift = r.WidebandGain - wideband[i];
    double cost = 0.0;
    for (int c = 0; c < channels; ++c) {
      const double g = r.Channels[c].LowLevelGain + shift;
      // The cost is the largest distance by which a channel would leave its list, and 0 when all
      // of them fit.
      cost = std::max({cost, lowest - g, g - highest});
    }
    if (cost < 0.25) cost = 0.0;  // the nearest list value is the end itself
    // Among equal costs the smallest shift wins, so the split stays as close as possible to what
    // was read. `found` lets the first candidate in whatever its cost.
    if (!found || cost < bestCost || (cost == bestCost && std::abs(shift) < std::abs(bestShift))) {
      found = true;
      best = wideband[i];
      bestCost = cost;
      bestShift = shift;
    }
  }
  r.WidebandGain = best;
  for (int c = 0; c < channels; ++c) r.Channels[c].LowLevelGain += bestShift;
}

}  // namespace

HRESULT RecordToParams(IParameters* params, const ProductParams& record, const CodeTables& codes) {
  if (!params) return E_POINTER;
  // Works on a copy, because the gain split changes fields and the caller's record must stay as it
  // is.
  ProductParams r = record;
  SplitGainOntoLists(r);
  for (const RecordRule& rule : RecordRules()) {
    const double x = rule.DoubleField ? *rule.DoubleField(r, rule.Index) : double(*rule.IntField(r, rule.Index));
    const CodeTable table = TableOf(rule, codes);
    // The search picks the nearest entry, so a value between two entries is rounded and one past
    // an end is clamped. Without a table the field is the value itself.
    const LONG value = table.Codes ? NearestIndex(x, table.Codes, 0, table.Count - 1) : LONG(x);
    qel::SetParamValue(params, reinterpret_cast<const OLECHAR*>(rule.Name.c_str()), value);
  }
  return S_OK;
}

namespace {

struct ControllerField {
  const char16_t* Name;
  int32_t ProductParams::*Field;
  bool Carried = false;  // the control pages hold it
};

// ControllerValues and CheckControllerValuesCarried pair their values by position in this table,
// so both must walk it in the same order.
const ControllerField kControllerFields[] = {
    {u"MSPullUpDown", &ProductParams::MSPullUpDown},
    {u"MS2PullUpDown", &ProductParams::MS2PullUpDown},
    {u"MSSMode", &ProductParams::MSSMode},
    {u"DOnly", &ProductParams::DOnly},
    {u"MemIndicatorEn", &ProductParams::MemIndicatorEn},
    {u"ExtVC", &ProductParams::ExtVC},
    {u"ExtVCRange", &ProductParams::ExtVCRange},
    {u"VCConfiguration", &ProductParams::VCConfiguration},
    {u"DVC_MS_Behaviour", &ProductParams::DVC_MS_Behaviour},
    {u"DVC_MS_LengthTh", &ProductParams::DVC_MS_LengthTh},
    {u"DigVCThresh", &ProductParams::DigVCThresh, true},
    {u"DigVCRange", &ProductParams::DigVCRange, true},
    {u"DigVCDefault", &ProductParams::DigVCDefault, true},
    {u"DigVCStepSize", &ProductParams::DigVCStepSize},
    {u"DVCUpDnIndicatorEn", &ProductParams::DVCUpDnIndicatorEn},
    {u"DVCMinMaxIndicatorEn", &ProductParams::DVCMinMaxIndicatorEn},
    {u"DataloggingEnable", &ProductParams::DataloggingEnable},
    {u"LogInterval", &ProductParams::LogInterval},
    {u"LogAmbientLevel", &ProductParams::LogAmbientLevel},
    {u"AmbientThreshold", &ProductParams::AmbientThreshold},
    {u"LowBatMode", &ProductParams::LowBatMode},
    {u"LowBatThresh", &ProductParams::LowBatThresh, true},
    {u"PowerOnDelay", &ProductParams::PowerOnDelay},
    {u"TcoilDebounce", &ProductParams::TcoilDebounce},
    {u"StartUpIndicatorEn", &ProductParams::StartUpIndicatorEn},
    {u"MS2Lock", &ProductParams::MS2Lock},
    {u"AnalogVCMapping", &ProductParams::AnalogVCMapping},
};

}  // namespace

namespace {

// Calls `step` with each parameter of the list (from `index`), its value
// and its limits; the first failure ends the walk.
template <class Step>
HRESULT EachWithLimits(IParameters* params, qel::ParameterIndex& index, Step step) {
  // An empty collection succeeds without a single call of `step`. A parameter whose value or
  // limits cannot be read ends the walk with E_FAIL.
  if (!params) return E_POINTER;
  index.Use(params);
  LONG count = 0;
  if (HRESULT hr = index.Count(&count); FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    IParameter* p = nullptr;
    LONG value = 0, low = 0, high = 0;
    if (HRESULT hr = index.At(i, &p); FAILED(hr)) return hr;
    if (FAILED(p->get_Value(&value)) || FAILED(p->get_Min(&low)) || FAILED(p->get_Max(&high))) return E_FAIL;
    if (HRESULT hr = step(p, value, low, high); FAILED(hr)) return hr;
  }
  return S_OK;
}
// For a single walk: the index lives only as long as this call.
template <class Step>
HRESULT EachWithLimits(IParameters* params, Step step) {
  qel::ParameterIndex index;
  return EachWithLimits(params, index, step);
}

HRESULT OutsideLimits(IParameter* p, LONG value, LONG low, LONG high) {
  // Both limits are themselves allowed. The name is fetched only once a value has failed.
  if (value >= low && value <= high) return S_OK;
  com::BStr name;
  p->get_Name(name.Out());
  return com::ReportErrorUtf8(kConversionError, "The value " + std::to_string(value) + " of parameter \"" +
                                                    com::ToUtf8(name.Get()) + "\" lies outside its limits. [PAL]");
}

}  // namespace

// Changes nothing and reports the first value outside its limits, whereas KeepWithinLimits repairs
// such values.
HRESULT CheckLimits(IParameters* params) { return EachWithLimits(params, OutsideLimits); }

// Puts the default in place of a value outside its limits, not the nearest limit: with limits 0 to
// 7 and default 3, a value of 9 becomes 3. Values inside are not written again.
HRESULT KeepWithinLimits(IParameters* params) {
  return EachWithLimits(params, [](IParameter* p, LONG value, LONG low, LONG high) {
    if (value >= low && value <= high) return S_OK;
    auto p2 = com::ComPtr<IParameter>(p).As<IParameter2>();
    LONG initial = 0;
    if (!p2 || FAILED(p2->get_DefaultValue(&initial))) return E_FAIL;
    return p->put_Value(initial);
  });
}

HRESULT ControllerParamsToRecord(IParameters* params, ProductParams& record) {
  // Checks the whole collection, including parameters that have no row in kControllerFields,
  // before the first field is written.
  if (HRESULT hr = CheckLimits(params); FAILED(hr)) return hr;
  for (const auto& f : kControllerFields) record.*f.Field = qel::GetParamValue(params, f.Name);
  return S_OK;
}

HRESULT ControllerParamsToRecord(IParameters* params, qel::ParameterIndex& index, ProductParams& record) {
  // The walk also binds `index` to `params`, which the lookups by name below depend on.
  if (HRESULT hr = EachWithLimits(params, index, OutsideLimits); FAILED(hr)) return hr;
  for (const auto& f : kControllerFields) record.*f.Field = index.Value(f.Name);
  return S_OK;
}

// Fills the collection from a record read from the device. Only rows marked Carried take the
// record's value; the others are set to the parameter's default, and a missing parameter or
// default ends the loop with the earlier rows already written.
HRESULT RecordToControllerParams(IParameters* params, const ProductParams& record) {
  if (!params) return E_POINTER;
  for (const auto& f : kControllerFields) {
    // A value the control pages do not hold was never read.
    LONG initial = 0;
    if (!f.Carried) {
      com::Variant key = com::Variant::Str(f.Name);
      com::ComPtr<IParameter> p;
      if (HRESULT hr = params->get_Item(&key, p.Out()); FAILED(hr)) return hr;
      auto p2 = p.As<IParameter2>();
      if (!p2 || FAILED(p2->get_DefaultValue(&initial))) return E_FAIL;
    }
    qel::SetParamValue(params, f.Name, f.Carried ? record.*f.Field : initial);
  }
  // A carried value comes from the device and may lie outside the parameter's limits; this last
  // pass replaces it with the default.
  return KeepWithinLimits(params);
}

// Takes a snapshot in table order, to be handed later to CheckControllerValuesCarried as `read`.
std::vector<LONG> ControllerValues(IParameters* params) {
  std::vector<LONG> values;
  for (const auto& f : kControllerFields) values.push_back(qel::GetParamValue(params, f.Name));
  return values;
}

// Compares the present values with an earlier snapshot and refuses changes that the control pages
// cannot hold. All offending names are collected first, so one message lists them together.
HRESULT CheckControllerValuesCarried(IParameters* params, const std::vector<LONG>& read) {
  if (!params) return E_POINTER;
  std::string names;
  std::size_t i = 0;
  for (const auto& f : kControllerFields) {
    const LONG value = qel::GetParamValue(params, f.Name);
    // Carried rows may change freely. Rows beyond the end of `read` have nothing to compare with
    // and are passed over, so an empty snapshot accepts everything.
    if (!f.Carried && i < read.size() && value != read[i])
      names += (names.empty() ? "\"" : ", \"") + com::ToUtf8(f.Name) + "\"";
    // Advances for carried rows too, or the later rows would be compared with the wrong entries.
    ++i;
  }
  if (names.empty()) return S_OK;
  return com::ReportErrorUtf8(kConversionError,
                              "These controller values cannot be programmed into this processor: " + names + ".");
}

void ApplyFeatureDefaults(ProductParams& record) {
  // Entries 0 to 3 are switched on and 4 to 6 off, in both arrays alike.
  for (int i = 0; i < 7; ++i) record.FeatureEnable[i] = record.FeatureSelect[i] = i < 4 ? 1 : 0;
  record.FeatureLevel = 2;
  // Index 0 is the narrow setting: CProductModel::SetDeviceContext then uses a band limit of 8000.
  record.SampleRateIndex = 0;
}

}  // namespace model
