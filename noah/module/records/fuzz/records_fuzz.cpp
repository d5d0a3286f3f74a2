// The record readers on any bytes, and a record they take on through the
// fitting state: unpacked into a side, its targets, and packed again.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "noah_records.h"
#include "record_state.h"

// An abort is how a broken rule is reported to the fuzzer; refused input is a normal outcome and
// returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace noah::records;
  const std::span<const uint8_t> bytes(data, size);
  TNoahFittingRecord rec;
  if (DecodeFittingRecord(bytes, rec) == RecordRefusal::None) {
    const std::vector<uint8_t> again = EncodeFittingRecord(rec);
    // Compares as many bytes as the encoder wrote; input after them is not looked at.
    if (!std::equal(again.begin(), again.end(), data)) std::abort();
    if (!FieldOutOfRange(rec).empty()) std::abort();
    // What the state makes of a record it was given.
    fitting::FittingState st;
    st.CompanyIdNo = 17;
    st.FeatureSwitch = [](int n) { return n == 69; };
    noah::module::ModuleSessionFields fields;
    // The lowest bit of the input picks the side, 0x04 giving 0 and 0x05 giving 1. Reading data[0]
    // relies on the decoder having refused empty input.
    const int ear = data[0] & 1;
    noah::module::UnpackRecord(st, fields, ear, rec);
    for (int row = 0; row < 2; ++row) st.WorkAudiogram[ear][row] = st.SessionImage.Audiogram[ear][row];
    st.ProductFormCode[ear] = st.SessionImage.DeviceCodes[ear][2];
    st.CalcTargets(ear);
    for (const auto& row : st.Targets[ear])
      for (double t : row)
        if (!std::isfinite(t)) std::abort();
    const TNoahFittingRecord back = noah::module::PackRecord(st, fields, ear);
    // Only the fields named here and the four device codes must survive the round trip; the others
    // are just checked for range.
    if (back.LowParams != rec.LowParams || back.SideDeviceInfo[0] != rec.SideDeviceInfo[0] ||
        back.SessionFlags != rec.SessionFlags || !FieldOutOfRange(back).empty())
      std::abort();
    for (int i = 0; i < 4; ++i)
      if (back.DeviceCodes[i] != rec.DeviceCodes[i]) std::abort();
  }
  (void)SerialFromDescriptor(bytes);
  // Runs on the same bytes even when they were refused as a record.
  const AudiogramReading r = ReadAudiogram200(bytes);
  // kNoLevel marks a missing level and is exempt from the range.
  for (const auto& side : r.Rows)
    for (const auto& row : side)
      for (int32_t v : row)
        if (v != kNoLevel && (v < kMinLevelDb || v > kMaxLevelDb)) std::abort();
  return 0;
}
