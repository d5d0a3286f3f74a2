// The record, descriptor and audiogram readers on any bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "noah_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace noah::records;
  const std::span<const uint8_t> bytes(data, size);
  TNoahFittingRecord rec;
  if (DecodeFittingRecord(bytes, rec) == RecordRefusal::None) {
    const std::vector<uint8_t> again = EncodeFittingRecord(rec);
    if (!std::equal(again.begin(), again.end(), data)) std::abort();
  }
  (void)SerialFromDescriptor(bytes);
  const AudiogramReading r = ReadAudiogram200(bytes);
  for (const auto& side : r.Rows)
    for (const auto& row : side)
      for (int32_t v : row)
        if (v != kNoLevel && (v < kMinLevelDb || v > kMaxLevelDb)) std::abort();
  return 0;
}
