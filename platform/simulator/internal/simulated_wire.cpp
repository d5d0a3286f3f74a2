/*
 * Carries each transfer between the caller and the chip on one of two sides, adding wire time and
 * queued faults on the way. A transfer first needs the wire plugged in and a chip present, then
 * takes at most one fault, is counted and timed, and reaches the chip. Damage to a frame is done
 * before the chip sees it, damage to an answer afterwards. Single-wire exchanges return zeros
 * until MeasureTiming has recorded the chip's current bit rate. Both sides share the fault queue
 * and the unplugged state.
 */
#include "simulated_wire.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// Start, address byte and stop of one I2C transfer, in bit times.
constexpr std::size_t kI2CFramingBits = 20;
// A timing measurement lasts this many bit times.
constexpr std::size_t kTimingBits = 64;

// Bit 0 is the top bit of byte 0, the order of bits on the wire: bit 12 is mask 0x08 in byte 1.
void FlipBit(std::uint8_t* bytes, std::size_t bit) { bytes[bit >> 3] ^= std::uint8_t(0x80u >> (bit & 7)); }

}  // namespace

SimulatedWire::SimulatedWire() = default;
SimulatedWire::~SimulatedWire() = default;

std::unique_ptr<SimulatedChip> SimulatedWire::Attach(int side, std::unique_ptr<SimulatedChip> chip) {
  Side& s = sides_[std::size_t(side & 1)];
  // Ownership of the previous chip passes to the caller. Attaching null empties the side, and its
  // transfers then answer kNoDevice.
  std::unique_ptr<SimulatedChip> old = std::move(s.chip);
  // The box stays synchronised to the rate it measured: a part that runs at
  // that rate answers at once.
  s.chip = std::move(chip);
  return old;
}

SimulatedChip* SimulatedWire::Chip(int side) const { return sides_[std::size_t(side & 1)].chip.get(); }

bool SimulatedWire::TakeFault(int side, FaultTarget target, Fault* out) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->side != side) continue;
    if (it->target != FaultTarget::kAny && it->target != target) continue;
    // A fault with skip 2 lets two matching transfers pass and strikes the third. The walk goes on
    // after counting down, so one transfer can age several faults and still take a later one;
    // taking a fault ends the walk, and those behind it are not aged.
    if (it->skip > 0) {
      --it->skip;
      continue;
    }
    *out = *it;
    faults_.erase(it);
    return true;
  }
  return false;
}

WireStatus SimulatedWire::ExchangeBits(int side, const std::uint8_t* sent, std::size_t driven, std::uint8_t* reply,
                                       std::size_t bitsAll) {
  const std::size_t bytes = (bitsAll + 7) / 8;
  // Cleared before the first return, so a failed exchange leaves zeros; reply must hold bitsAll
  // rounded up to whole bytes.
  std::memset(reply, 0, bytes);
  if (unplugged_) return WireStatus::kUnplugged;
  Side& s = sides_[std::size_t(side & 1)];
  if (!s.chip) return WireStatus::kNoDevice;

  std::vector<std::uint8_t> line(bytes, 0);
  driven = std::min(driven, bitsAll);
  std::memcpy(line.data(), sent, (driven + 7) / 8);
  // Bits past the driven ones must read as zero, whatever the caller's last byte holds: 12 driven
  // bits copy two bytes and keep the mask 0xF0 of the second.
  if (driven % 8) line[driven / 8] &= std::uint8_t(0xFF00u >> (driven % 8));

  // Classified before any corruption, so a fault is matched against the frame as it was sent.
  const FrameClass cls = s.chip->Classify(line.data(), bytes, false);
  Fault fault{};
  const bool faulted = TakeFault(side,
                                 cls == FrameClass::kBlockWrite ? FaultTarget::kBlockWrite
                                 : cls == FrameClass::kFetch    ? FaultTarget::kFetch
                                                                : FaultTarget::kAny,
                                 &fault);
  if (faulted && fault.kind == FaultKind::kUnplug) {
    unplugged_ = true;
    return WireStatus::kUnplugged;
  }
  ++transfers_;
  // Read before the exchange, because a frame may change the chip's speed. After such a change the
  // recorded rate no longer matches, and exchanges answer zeros until the timing is measured
  // again.
  const std::uint32_t rate = s.chip->SdaBitRate();
  wireSeconds_ += double(bitsAll) / double(rate);
  // A box that is not synchronised to the part's bit rate reads nothing sensible.
  if (s.measuredRate != rate) return WireStatus::kOk;
  if (faulted && fault.kind == FaultKind::kCorruptFrame) FlipBit(line.data(), driven > 28 ? 28 : 12);

  if (!s.chip->ExchangeSda({line.data(), bitsAll, reply})) {
    std::memset(reply, 0, bytes);
    return WireStatus::kOk;  // nobody answers on the single wire: zeros
  }
  if (!faulted) return WireStatus::kOk;
  // The chip has already executed the frame here, so these faults spoil only what the caller sees;
  // a retry reaches a chip whose state may have changed.
  switch (fault.kind) {
    case FaultKind::kStatusBits:
      if (bytes > 2) reply[2] |= fault.bits;
      break;
    case FaultKind::kWrongAck: reply[0] ^= 0xFF; break;
    case FaultKind::kReplyCrc: FlipBit(reply, bitsAll > 24 ? 24 : 0); break;
    case FaultKind::kLostReply: std::memset(reply, 0, bytes); return WireStatus::kNoDevice;
    default: break;
  }
  return WireStatus::kOk;
}

WireStatus SimulatedWire::MeasureTiming(int side, std::uint32_t* bitTimeMicros) {
  *bitTimeMicros = 0;
  if (unplugged_) return WireStatus::kUnplugged;
  Side& s = sides_[std::size_t(side & 1)];
  if (!s.chip) return WireStatus::kNoDevice;
  const std::uint32_t rate = s.chip->SdaBitRate();
  wireSeconds_ += double(kTimingBits) / double(rate);
  if (!s.chip->MeasureTiming(bitTimeMicros)) return WireStatus::kNoDevice;
  // Recorded only after a successful measurement; this is what lets ExchangeBits reach the chip.
  s.measuredRate = rate;
  return WireStatus::kOk;
}

WireStatus SimulatedWire::I2CWrite(int side, const std::uint8_t* data, std::size_t count) {
  if (unplugged_) return WireStatus::kUnplugged;
  Side& s = sides_[std::size_t(side & 1)];
  if (!s.chip) return WireStatus::kNoDevice;
  // A copy, so that a corrupting fault leaves the caller's buffer as it was.
  std::vector<std::uint8_t> bytes(data, data + count);
  const FrameClass cls = s.chip->Classify(bytes.data(), count, true);
  Fault fault{};
  const bool faulted =
      TakeFault(side, cls == FrameClass::kBlockWrite ? FaultTarget::kBlockWrite : FaultTarget::kAny, &fault);
  if (faulted && fault.kind == FaultKind::kUnplug) {
    unplugged_ = true;
    return WireStatus::kUnplugged;
  }
  ++transfers_;
  // Nine bit times a byte, eight data bits and the acknowledge: 4 bytes take 20 + 36 = 56.
  wireSeconds_ += double(kI2CFramingBits + 9 * count) / double(i2cRate_);
  // The count test keeps count * 8 - 1 from wrapping at zero. Two bytes flip bit 15, four bytes
  // bit 28.
  if (faulted && fault.kind == FaultKind::kCorruptFrame && count)
    FlipBit(bytes.data(), count * 8 > 28 ? 28 : count * 8 - 1);
  if (!s.chip->I2CWrite(bytes.data(), count)) return WireStatus::kNoAck;
  // The write has taken effect in the chip although the caller is told it was not acknowledged.
  if (faulted && fault.kind == FaultKind::kLostReply) return WireStatus::kNoAck;
  return WireStatus::kOk;
}

WireStatus SimulatedWire::I2CRead(int side, std::uint8_t* data, std::size_t count) {
  std::memset(data, 0, count);
  if (unplugged_) return WireStatus::kUnplugged;
  Side& s = sides_[std::size_t(side & 1)];
  if (!s.chip) return WireStatus::kNoDevice;
  Fault fault{};
  // A read sends no frame to classify, so it always counts as a fetch. A kCorruptFrame fault taken
  // here is used up without effect.
  const bool faulted = TakeFault(side, FaultTarget::kFetch, &fault);
  if (faulted && fault.kind == FaultKind::kUnplug) {
    unplugged_ = true;
    return WireStatus::kUnplugged;
  }
  ++transfers_;
  wireSeconds_ += double(kI2CFramingBits + 9 * count) / double(i2cRate_);
  if (!s.chip->I2CRead(data, count)) return WireStatus::kNoAck;
  if (!faulted) return WireStatus::kOk;
  switch (fault.kind) {
    case FaultKind::kWrongAck:
      if (count) data[0] ^= 0xFF;
      break;
    case FaultKind::kReplyCrc:
      if (count) FlipBit(data, count * 8 > 24 ? 24 : 0);
      break;
    case FaultKind::kStatusBits:
      // Only the upper four fault bits are applied over I2C: 0x35 sets 0x30, where the single wire
      // sets all of them.
      if (count > 2) data[2] |= std::uint8_t(fault.bits & 0xF0);
      break;
    case FaultKind::kLostReply: std::memset(data, 0, count); return WireStatus::kNoAck;
    default: break;
  }
  return WireStatus::kOk;
}

}  // namespace sim
