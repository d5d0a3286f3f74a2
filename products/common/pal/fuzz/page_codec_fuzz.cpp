// Feeds the page decoder arbitrary pages: a kind byte, then any number of
// (page number, 32 bytes) chunks decoded in turn into one record and state,
// as a device read would, each page encoded back after it is read.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pal_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int kind = data[0];
  ++data;
  --size;
  pal::PalParams record;
  record.Reset();
  pal::PalState state;
  state.Reset();
  int storedKind = -1;
  while (size > 0) {
    const int page = data[0];
    pal::PageImage in{};
    const size_t n = size - 1 < sizeof in ? size - 1 : sizeof in;
    std::memcpy(in.data(), data + 1, n);
    data += 1 + n;
    size -= 1 + n;
    pal::DecodePage(page, kind, record, state, storedKind, in.data());
    pal::PageImage out;
    pal::EncodePage(page, kind, storedKind, record, state, out.data());
  }
  return 0;
}
