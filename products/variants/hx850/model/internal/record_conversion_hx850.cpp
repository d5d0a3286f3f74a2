/*
 * Carries values between parameter lists and the product record in both directions. For fitting
 * parameters, Locate resolves a row's name to a record member, and Fields keeps the resulting
 * offsets per data set, so ParamsToRecord and RecordToParams only walk rows, offsets and
 * conversions by one common index. Controller parameters use a table of member pointers instead
 * and carry no code conversion. SetFeatureDefaults prepares the controller switches and the rate
 * flag without any list.
 */
#include <algorithm>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "com/errorinfo.h"
#include "paramaccess/paramaccess.h"
#include "product_params.h"
#include "product_params_hx850.h"
#include "record_fields_hx850.h"

namespace hx850 {

namespace {

// The position is the BandGain index, so "1 kHz" is BandGain[2]. The text must match the row names
// exactly.
const char16_t* const kBandNames[16] = {u"125 Hz", u"500 Hz",  u"1 kHz", u"1.5 kHz", u"2 kHz", u"2.5 kHz",
                                        u"3 kHz",  u"3.5 kHz", u"4 kHz", u"4.5 kHz", u"5 kHz", u"5.5 kHz",
                                        u"6 kHz",  u"6.5 kHz", u"7 kHz", u"7.5 kHz"};

// The filter definition of "EQn": EQ2..EQ7 are elements 3..8, EQ1 element 9, EQ8 element 10.
int EqElement(int n) { return n == 1 ? 9 : n == 8 ? 10 : n + 1; }

// At most one pointer is set and it tells the member's type; both null means the name has no place
// in the record.
struct Ref {
  int* I = nullptr;
  double* D = nullptr;
};

// Resolves a name by its pattern first and by the tables last. "CF3" gives ChannelEdge[2], "LTH4"
// gives Channel[3].LTH and "EQ1Order" gives EqDef[9].Order. The pointers lead into r, so they live
// only as long as it does.
Ref Locate(ProductParamsHx850& r, std::u16string_view name) {
  for (int b = 0; b < 16; ++b)
    if (name == kBandNames[b]) return {&r.BandGain[b]};
  // back() is undefined on an empty view, so an empty name gets 0 and matches nothing below.
  const char16_t last = name.empty() ? 0 : name.back();
  if (name.size() == 3 && name.substr(0, 2) == u"CF" && last >= u'1' && last <= u'7')
    return {&r.ChannelEdge[last - u'1']};
  if (name.size() >= 4 && name.substr(0, 2) == u"EQ" && name[2] >= u'1' && name[2] <= u'8') {
    EqDefHx850& eq = r.EqDef[EqElement(name[2] - u'0')];
    const std::u16string_view what = name.substr(3);
    if (what == u"Centre") return {&eq.Centre};
    if (what == u"Depth") return {&eq.Depth};
    if (what == u"Q") return {&eq.Q};
    if (what == u"Order") return {&eq.Order};
    return {};
  }
  // A name that ends in a digit but belongs to no family here goes on to the tables.
  if (last >= u'1' && last <= u'8') {
    ChannelParamsHx850& c = r.Channel[last - u'1'];
    const std::u16string_view family = name.substr(0, name.size() - 1);
    if (family == u"LTH") return {nullptr, &c.LTH};
    if (family == u"UTH") return {nullptr, &c.UTH};
    if (family == u"LLGAIN") return {nullptr, &c.LLGAIN};
    // The row says HLGAIN but the member is ULGAIN; ParamsToRecord derives LLGAIN from it.
    if (family == u"HLGAIN") return {nullptr, &c.ULGAIN};
    if (family == u"SQUELCH") return {nullptr, &c.SQUELCH};
    if (family == u"CR") return {nullptr, &c.CR};
    if (family == u"SQRATIO") return {&c.SQRATIO};
    if (family == u"FA") return {&c.FA};
    if (family == u"FR") return {&c.FR};
    if (family == u"SA") return {&c.SA};
    if (family == u"SR") return {&c.SR};
    if (family == u"SQA") return {&c.SQA};
    if (family == u"SQR") return {&c.SQR};
  }
  struct IntField {
    std::u16string_view Name;
    int ProductParamsHx850::*Field;
  };
  struct DoubleField {
    std::u16string_view Name;
    double ProductParamsHx850::*Field;
  };
  static const DoubleField kDoubles[] = {
      {u"AGCO", &ProductParamsHx850::AGCO},
      {u"VC", &ProductParamsHx850::VC},
      {u"WidebandGain", &ProductParamsHx850::WidebandGain},
      {u"PC", &ProductParamsHx850::PC},
      {u"Beta", &ProductParamsHx850::Beta},
      {u"MDMicAtten", &ProductParamsHx850::MDMicAtten},
  };
  static const IntField kInts[] = {
      {u"Slow Attack", &ProductParamsHx850::SlowAttack},
      {u"Slow Release", &ProductParamsHx850::SlowRelease},
      {u"AGCO Adaptive Mode", &ProductParamsHx850::AgcoAdaptiveMode},
      {u"LowFreqEQ", &ProductParamsHx850::LowFreqEQ},
      {u"DAICompCF", &ProductParamsHx850::DAICompCF},
      {u"DAICompGain", &ProductParamsHx850::DAICompGain},
      {u"Noise LC Corner", &ProductParamsHx850::NoiseLcCorner},
      {u"Noise HC Corner", &ProductParamsHx850::NoiseHcCorner},
      {u"FEMode", &ProductParamsHx850::FEMode},
      {u"MTMicAtten", &ProductParamsHx850::MicAttenIndex},
      {u"HRX", &ProductParamsHx850::HRX},
      {u"FeedBackCanceller", &ProductParamsHx850::FeedBackCanceller},
      {u"FBC AcouDelay", &ProductParamsHx850::FbcAcouDelay},
      {u"Noise Reduction", &ProductParamsHx850::NoiseReduction},
      {u"Noise Level", &ProductParamsHx850::NoiseLevel},
      {u"Noise Insertion", &ProductParamsHx850::NoiseInsertion},
      {u"Noise Type", &ProductParamsHx850::NoiseType},
      {u"Noise LC Order", &ProductParamsHx850::NoiseLcOrder},
      {u"Noise HC Order", &ProductParamsHx850::NoiseHcOrder},
      {u"EC_NRMin", &ProductParamsHx850::EcNrMin},
      {u"EC_NRMax", &ProductParamsHx850::EcNrMax},
      {u"EC_TransSpeed", &ProductParamsHx850::EcTransSpeed},
      {u"EC_WB_Attack", &ProductParamsHx850::EcWbAttack},
      {u"EC_WB_Release", &ProductParamsHx850::EcWbRelease},
      {u"EC_WB_Weight", &ProductParamsHx850::EcWbWeight},
      {u"Memory Melodies Index", &ProductParamsHx850::MemoryMelodiesIndex},
  };
  for (const DoubleField& n : kDoubles)
    if (n.Name == name) return {nullptr, &(r.*n.Field)};
  for (const IntField& n : kInts)
    if (n.Name == name) return {&(r.*n.Field)};
  return {};
}

// The fields of a data set's rows as offsets into the record, found once.
const std::vector<RecordFieldHx850>& Fields(const DataSetHx850& data) {
  static std::mutex lock;
  // Keyed by address, so a data set must stay in place with its rows unchanged once used. Adding
  // to a std::map does not move existing elements, which keeps a returned reference valid after
  // the lock is released.
  static std::map<const DataSetHx850*, std::vector<RecordFieldHx850>> cache;
  std::lock_guard<std::mutex> guard(lock);
  auto [it, added] = cache.try_emplace(&data);
  if (added) {
    // A real record to measure in: an offset is the distance from its start to the member Locate
    // found.
    static ProductParamsHx850 probe;
    const char* base = reinterpret_cast<const char*>(&probe);
    for (int i = 0; i < data.FittingRowCount; ++i) {
      const Ref ref = Locate(probe, data.FittingRows[i].Name);
      RecordFieldHx850 f;
      if (ref.I) f = {reinterpret_cast<const char*>(ref.I) - base, false, true};
      if (ref.D) f = {reinterpret_cast<const char*>(ref.D) - base, true, true};
      // Rows that Locate does not know get an entry as well, otherwise later entries would no
      // longer line up with their rows.
      it->second.push_back(f);
    }
  }
  return it->second;
}

HRESULT OutOfLimits(const char16_t* name, LONG value) {
  return com::ReportErrorUtf8(kConversionErrorHx850, "The value " + std::to_string(value) + " of parameter \"" +
                                                         com::ToUtf8(std::u16string_view(name)) +
                                                         "\" lies outside its limits. [PAL]");
}

}  // namespace

const std::vector<RecordFieldHx850>& RecordFieldsHx850(const DataSetHx850& data) { return Fields(data); }

// Fills the record from the list, then sets what the rows do not supply. A value out of range
// fails with the parameter's name in the error and leaves the record untouched.
HRESULT ParamsToRecord(IParameters* params, const DataSetHx850& data, ProductParamsHx850& record) {
  if (!params) return E_POINTER;
  const auto& fields = Fields(data);
  // Every value is checked before the first is written: a clamped one would
  // program a setting nobody chose.
  LONG values[256];
  static_assert(sizeof(values) / sizeof(values[0]) >= 173);
  for (int i = 0; i < data.FittingRowCount; ++i) {
    const model::ParamDef& row = data.FittingRows[i];
    values[i] = qel::GetParamValue(params, reinterpret_cast<const OLECHAR*>(row.Name));
    // A value is an index into the row's codes, so this check also keeps the lookup further down
    // inside its table. Rows without a place in the record are checked too.
    if (values[i] < 0 || values[i] >= data.Conversions[i].Count) return OutOfLimits(row.Name, values[i]);
  }
  char* base = reinterpret_cast<char*>(&record);
  for (int i = 0; i < data.FittingRowCount; ++i) {
    const RecordFieldHx850& f = fields[i];
    if (!f.Known) continue;
    const RowConversionHx850& conv = data.Conversions[i];
    // Without a code table the index itself is the stored value. Integer members drop any fraction
    // of the code.
    const double v = conv.Codes ? conv.Codes[values[i]] : double(values[i]);
    if (f.IsDouble)
      *reinterpret_cast<double*>(base + f.Offset) = v;
    else
      *reinterpret_cast<int*>(base + f.Offset) = static_cast<int>(v);
  }
  // Locate reaches neither these members nor the channel count and equaliser kinds set at the end,
  // so they are the same for every data set.
  record.DirEnable = 1;
  record.MicOffsetGiven = 0;
  for (ChannelParamsHx850& c : record.Channel) c.SolveMode = 3;
  // The chip completes each curve from its low-level gain: a product that
  // sets the high-level gain gets the low-level one that yields it.
  if (std::any_of(data.FittingRows, data.FittingRows + data.FittingRowCount,
                  [](const model::ParamDef& row) { return std::u16string_view(row.Name).starts_with(u"HLGAIN"); }))
    for (ChannelParamsHx850& c : record.Channel) {
      // The floor prevents a division by zero. From a ratio of 100 the output counts as flat, with
      // slope -1. Example: CR 2, LTH 40, UTH 80 and ULGAIN 10 give slope -0.5 and LLGAIN 10 + 0.5
      // * 40 = 30.
      const double cr = std::max(c.CR, 0.000001);
      const double slope = cr < 100.0 ? 1 / cr - 1 : -1.0;
      c.LLGAIN = c.ULGAIN - slope * (c.UTH - c.LTH);
    }
  record.ChannelCount = 8;
  // The kinds are those DesignEqSection switches on: EQ2 to EQ7 are peaks, EQ1 is the low cut and
  // EQ8 the high cut. The element numbers must agree with EqElement.
  for (int e = 3; e <= 8; ++e) record.EqDef[e].Kind = 2;
  record.EqDef[9].Kind = 1;
  record.EqDef[10].Kind = 3;
  return S_OK;
}

// The way back from ParamsToRecord. Rows without a place in the record keep their present value in
// the list.
HRESULT RecordToParams(IParameters* params, const DataSetHx850& data, const ProductParamsHx850& record) {
  if (!params) return E_POINTER;
  const auto& fields = Fields(data);
  const char* base = reinterpret_cast<const char*>(&record);
  for (int i = 0; i < data.FittingRowCount; ++i) {
    const RecordFieldHx850& f = fields[i];
    if (!f.Known) continue;
    const double x = f.IsDouble ? *reinterpret_cast<const double*>(base + f.Offset)
                                : double(*reinterpret_cast<const int*>(base + f.Offset));
    const RowConversionHx850& conv = data.Conversions[i];
    // A record value need not be exactly one of the codes, so the nearest one is chosen, and the
    // list shows that code's index.
    const LONG value = conv.Codes ? model::NearestIndex(x, conv.Codes, 0, conv.Count - 1) : LONG(x);
    qel::SetParamValue(params, reinterpret_cast<const OLECHAR*>(data.FittingRows[i].Name), value);
  }
  return S_OK;
}

namespace {

// Pairs a row name with its member of the controller part, so both directions below share one
// table and cannot drift apart.
struct ControllerField {
  const char16_t* Name;
  int ControllerPartHx850::*Field;
};

const ControllerField kControllerFields[] = {
    {u"MSPullUpDown", &ControllerPartHx850::MSPullUpDown},
    {u"MS2PullUpDown", &ControllerPartHx850::MS2PullUpDown},
    {u"MSSMode", &ControllerPartHx850::MSSMode},
    {u"DOnly", &ControllerPartHx850::DOnly},
    {u"MemIndicatorEn", &ControllerPartHx850::MemIndicatorEn},
    {u"ExtVC", &ControllerPartHx850::ExtVC},
    {u"ExtVCRange", &ControllerPartHx850::ExtVCRange},
    {u"VCConfiguration", &ControllerPartHx850::VCConfiguration},
    {u"DVC_MS_Behaviour", &ControllerPartHx850::DVC_MS_Behaviour},
    {u"DVC_MS_LengthTh", &ControllerPartHx850::DVC_MS_LengthTh},
    {u"DigVCThresh", &ControllerPartHx850::DigVCThresh},
    {u"DigVCRange", &ControllerPartHx850::DigVCRange},
    {u"DigVCDefault", &ControllerPartHx850::DigVCDefault},
    {u"DigVCStepSize", &ControllerPartHx850::DigVCStepSize},
    {u"DVCUpDnIndicatorEn", &ControllerPartHx850::DVCUpDnIndicatorEn},
    {u"DVCUpDownIndicator", &ControllerPartHx850::DVCUpDownIndicator},
    {u"DVCMnMxIndicatorEn", &ControllerPartHx850::DVCMnMxIndicatorEn},
    {u"DVCMinMaxIndicator", &ControllerPartHx850::DVCMinMaxIndicator},
    {u"DataloggingEnable", &ControllerPartHx850::DataloggingEnable},
    {u"LogInterval", &ControllerPartHx850::LogInterval},
    {u"LogAmbientLevel", &ControllerPartHx850::LogAmbientLevel},
    {u"AmbientThreshold", &ControllerPartHx850::AmbientThreshold},
    {u"LowBatMode", &ControllerPartHx850::LowBatMode},
    {u"LowBatThresh", &ControllerPartHx850::LowBatThresh},
    {u"LowBatIndicator", &ControllerPartHx850::LowBatIndicator},
    {u"PowerOnDelay", &ControllerPartHx850::PowerOnDelay},
    {u"TcoilDebounce", &ControllerPartHx850::TcoilDebounce},
    {u"MS2Lock", &ControllerPartHx850::MS2Lock},
};
// Catches a row added on one side only. It compares counts, so a misspelt name still compiles.
static_assert(sizeof(kControllerFields) / sizeof(kControllerFields[0]) == kControllerRowCountHx850);

}  // namespace

HRESULT FeaturesToRecord(IParameters* params, ProductParamsHx850& record) {
  // Limits are checked before the first copy, so a refused list leaves the record unchanged.
  if (HRESULT hr = model::CheckLimits(params); FAILED(hr)) return hr;
  for (const auto& f : kControllerFields)
    record.Controller.*f.Field = qel::GetParamValue(params, reinterpret_cast<const OLECHAR*>(f.Name));
  return S_OK;
}

HRESULT RecordToFeatures(IParameters* params, const ProductParamsHx850& record) {
  if (!params) return E_POINTER;
  for (const auto& f : kControllerFields)
    qel::SetParamValue(params, reinterpret_cast<const OLECHAR*>(f.Name), record.Controller.*f.Field);
  // Values from a record are adjusted once all are set, where FeaturesToRecord would refuse the
  // list instead.
  return model::KeepWithinLimits(params);
}

// These are also the page read flags. Pages 4 to 6 stay unread on purpose:
// they hold only filter sections designed from the front-end page's settings
// and equaliser descriptors, which a read brings back and every write designs
// again.
void SetFeatureDefaults(ProductParamsHx850& record) {
  // The index is the page number: 0 to 3 are read, 4 to 6 are not.
  for (int i = 0; i < 7; ++i) record.Controller.SwitchA[i] = i < 4 ? 1 : 0;
  for (int& w : record.Controller.SwitchAExtra) w = 1;
  record.Controller.V2 = 2;
  record.HighRate = 0;
}

}  // namespace hx850
