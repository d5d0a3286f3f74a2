// One device transaction of the HX850 layer: an empty KC155 memory from the
// caller's programmer, requests queued on it, one transfer, answers taken
// back. The first failing call ends the transaction and is returned; the
// interfaces are released with the frame on every path.
#pragma once

#include <array>

#include "../device_commands_hx850.h"
#include "com/object.h"
#include "pal_bits.h"
#include "qel/programmers.h"

namespace hx850::internal {

using Block = std::array<BYTE, kPayloadBytes>;

class DeviceFrameHx850 {
 public:
  DeviceFrameHx850() = default;
  DeviceFrameHx850(const DeviceFrameHx850&) = delete;
  DeviceFrameHx850& operator=(const DeviceFrameHx850&) = delete;

  HRESULT Open(IProgrammer2* programmer, EarConstants ear);
  // A command word alone, or with its payload.
  HRESULT Add(const CommandWord& word);
  HRESULT Add(const CommandWord& word, const Block& payload);
  // A command and the fetch of its answer.
  HRESULT AddRead(const CommandWord& word);
  // An addressed request: a read (no data) or a write of one block.
  HRESULT AddAddressed(LONG address, LONG subAddress, bool absolute = true);
  HRESULT AddAddressed(LONG address, LONG subAddress, const Block& data);
  HRESULT Clear();
  HRESULT ReadEx(SHORT memory);
  HRESULT Write(SHORT memory);
  HRESULT Burn(SHORT memory, bool verify);
  // The 32 answer bytes of request i: behind the command bytes of a command
  // request, from the start of an addressed one.
  HRESULT CommandAnswer(LONG i, Block* out) const { return Answer(i, kCommandBytes, out); }
  HRESULT AddressedAnswer(LONG i, Block* out) const { return Answer(i, 0, out); }
  HRESULT CommandAnswer(LONG i, pal::BitImage* out) const;
  HRESULT AddressedAnswer(LONG i, pal::BitImage* out) const;

 private:
  HRESULT Answer(LONG i, int offset, Block* out) const;
  HRESULT Queue(LONG address, LONG subAddress, bool absolute, LONG n, const BYTE* data);

  com::ComPtr<IProgrammer2> programmer_;
  EarConstants ear_ = fLeft;
  com::ComPtr<IMemory> memory_;
  com::ComPtr<IRequests> requests_;
};

// The whole transaction for one command of up to a payload, sent with Write(100).
HRESULT SendCommandHx850(IProgrammer2* programmer, EarConstants ear, const CommandWord& word);
HRESULT SendCommandHx850(IProgrammer2* programmer, EarConstants ear, const CommandWord& word, const Block& payload);

inline Block ToBlock(const pal::BitImage& image) {
  Block b{};
  image.ToBytes(b.data(), kPayloadBytes);
  return b;
}

}  // namespace hx850::internal
