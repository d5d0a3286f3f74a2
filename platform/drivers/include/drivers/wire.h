// What a simulated driver reaches behind its box: the processor on each side.
// The simulated drivers turn their entry points into these few exchanges; the
// default wire routes them to the simulated processors (simulator_wire.h).
#pragma once

#include <cstdint>

namespace drivers {

class SimulatedWire {
 public:
  virtual ~SimulatedWire() = default;
  // True when a processor is attached to the side (0 left, 1 right).
  virtual bool Connected(int side) = 0;
  // The processor's bit timing as the box reports it from MeasureTiming;
  // false when nothing answers.
  virtual bool MeasureTiming(int side, int* timing) = 0;
  // One transfer of bitsInAll bit times: the first bitsSent bits come from
  // `sent` (most significant bit first), the rest clock the processor's answer;
  // `received` gets the bits of the whole transfer. `programming` is true
  // when the box applied a programming (burn) pulse with the transfer.
  // False when nothing answers.
  virtual bool ExchangeBits(int side, const std::uint8_t* sent, int bitsSent, int bitsInAll, std::uint8_t* received,
                            bool programming) = 0;
  // I2C transfers to the 7-bit device address; the result is the bus status
  // (0 done, 1 SCL timeout, 2 data mismatch, 3 no acknowledgement).
  virtual int I2CWrite(int side, std::uint8_t address, const std::uint8_t* bytes, int count) = 0;
  virtual int I2CRead(int side, std::uint8_t address, std::uint8_t* bytes, int count) = 0;
};

}  // namespace drivers
