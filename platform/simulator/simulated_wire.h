// The wires between a programming box and the simulated processors on its two
// sides: the plain "exchange these bits / these I2C bytes with the chip on
// side N" layer that every simulated box (and, later, the simulated HI-PRO,
// card and USB drivers) routes through. It injects faults and adds up the
// modelled wire time of every transfer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "simulated_chip.h"

namespace sim {

enum class WireStatus {
  kOk,
  kNoDevice,   // no chip on that side, or it did not answer
  kNoAck,      // an I2C transfer was not acknowledged
  kUnplugged,  // the box has been unplugged
};

enum class FaultKind {
  kCorruptFrame,  // one bit of the host's frame flips on its way to the chip
  kStatusBits,    // the chip sets `bits` in the status byte of its reply
  kWrongAck,      // the reply's first byte arrives wrong
  kReplyCrc,      // one bit of the reply flips after the chip computed its CRC
  kLostReply,     // the chip executes the frame but its answer never arrives
  kUnplug,        // the box is unplugged just before this transfer (and stays so)
};

// Which transfers a fault waits for.
enum class FaultTarget {
  kAny,         // every transfer
  kBlockWrite,  // a frame that writes a block of data (command bit 0x10 with a size)
  kFetch,       // a transfer that brings data back (SDA fetch frame, I2C read)
};

struct Fault {
  FaultKind kind;
  int side;
  FaultTarget target = FaultTarget::kAny;
  int skip = 0;  // matching transfers to let pass first
  std::uint8_t bits = 0x20;
};

class SimulatedWire {
 public:
  SimulatedWire();
  ~SimulatedWire();

  // Puts a chip on a side (replacing and returning what was there): a swap of
  // devices between two operations.
  std::unique_ptr<SimulatedChip> Attach(int side, std::unique_ptr<SimulatedChip> chip);
  std::unique_ptr<SimulatedChip> Detach(int side) { return Attach(side, nullptr); }
  SimulatedChip* Chip(int side) const;

  // Single-wire transfer of bitsAll bit times; the host drives the first
  // `driven` bits from `sent`.
  WireStatus ExchangeBits(int side, const std::uint8_t* sent, std::size_t driven, std::uint8_t* reply,
                          std::size_t bitsAll);
  // Timing measurement; remembers the chip's rate for the side's later transfers.
  WireStatus MeasureTiming(int side, std::uint32_t* bitTimeMicros);
  WireStatus I2CWrite(int side, const std::uint8_t* data, std::size_t count);
  WireStatus I2CRead(int side, std::uint8_t* data, std::size_t count);

  // The rate the box talks I2C at (normal 100 kbit/s, high speed 400 kbit/s).
  void SetI2CBitRate(std::uint32_t bitsPerSecond) { i2cRate_ = bitsPerSecond; }

  void InjectFault(const Fault& fault) { faults_.push_back(fault); }
  void ClearFaults() { faults_.clear(); }
  std::size_t PendingFaults() const { return faults_.size(); }
  void Unplug() { unplugged_ = true; }
  void Replug() { unplugged_ = false; }
  bool Unplugged() const { return unplugged_; }

  // Modelled time on the wires since construction (or ResetWireTime).
  double WireSeconds() const { return wireSeconds_; }
  void ResetWireTime() { wireSeconds_ = 0; }
  std::uint64_t Transfers() const { return transfers_; }

 private:
  struct Side {
    std::unique_ptr<SimulatedChip> chip;
    std::uint32_t measuredRate = 0;  // the rate the box synchronised to; 0 = never
  };
  // The fault that this transfer triggers, if any (removed from the list).
  bool TakeFault(int side, FaultTarget target, Fault* out);

  std::array<Side, 2> sides_;
  std::vector<Fault> faults_;
  bool unplugged_ = false;
  std::uint32_t i2cRate_ = 100000;
  double wireSeconds_ = 0;
  std::uint64_t transfers_ = 0;
};

}  // namespace sim
