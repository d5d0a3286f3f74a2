// The chip side of a simulated processor: what a controller chip answers on
// the wire, bit for bit. One class per chip (KC101 first; KC155, KC152 and the
// others plug in as further classes). Boxes never talk to a chip directly:
// they go through SimulatedWire, which adds faults and wire time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

// One single-wire transfer as the chip sees it.
struct SdaTransfer {
  const std::uint8_t* line;  // the bits the host drove (bitCount bits; undriven bits read 0)
  std::size_t bitCount;
  std::uint8_t* reply;  // receives bitCount bits: what the box clocked in
};

// What a frame does, for faults that wait for a kind of transfer.
enum class FrameClass { kOther, kBlockWrite, kFetch };

class SimulatedChip {
 public:
  virtual ~SimulatedChip() = default;

  // The controller name ("KC101").
  virtual std::string Controller() const = 0;

  // The single-wire line: the chip answers every transfer with reply bits of
  // the same length. Returns false when the chip does not take part (it
  // speaks I2C at the moment): the box then clocks in nothing.
  virtual bool ExchangeSda(const SdaTransfer& transfer) = 0;
  // A timing measurement pulse; the chip answers with its bit time in
  // microseconds (false: no answer).
  virtual bool MeasureTiming(std::uint32_t* bitTimeMicros) = 0;
  // The current bit rate of the single-wire link in bits per second.
  virtual std::uint32_t SdaBitRate() const = 0;

  // I2C transfers to the chip's device address; false: not acknowledged.
  virtual bool I2CWrite(const std::uint8_t* data, std::size_t count) = 0;
  virtual bool I2CRead(std::uint8_t* data, std::size_t count) = 0;

  // The class of a frame the host is about to send (SDA line bits or I2C bytes).
  virtual FrameClass Classify(const std::uint8_t* frame, std::size_t bytes, bool i2c) const = 0;
};

}  // namespace sim
