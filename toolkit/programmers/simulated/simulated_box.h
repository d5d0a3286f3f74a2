// A programming box with the fixed answers of one real box kind (HI-PRO, card
// interface, USB box for the single wire, USB box with I2C), whose transfers
// go over a SimulatedWire to the simulated processors. Failures carry the
// texts of that kind's own message table.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "box/programming_box.h"
#include "simulated_wire.h"

namespace sim {

enum class BoxKind { kHiPro, kCard, kUsb, kUsbI2C };

struct SimulatedBoxOptions {
  BoxKind kind = BoxKind::kHiPro;
  LONG topSpeed = 0;                   // 0: the kind's own (16000; USB 256000)
  SHORT hiProHighSpeed = 0;            // the HI-PRO's high-speed answer (-1 for a box that offers it)
  std::u16string source;               // ProgID for the error information
  std::size_t maxTransferBits = 2400;  // longer transfers fail with the box's message
};

class SimulatedBox final : public kwo::CProgrammingBox {
 public:
  SimulatedBox(SimulatedWire& wire, SimulatedBoxOptions options);

  HRESULT GetTopSpeed(LONG* bitsPerSecond) override;
  HRESULT GetPauseAfterWrite(BYTE* pause) override;
  HRESULT ResetSettings(ICore* core) override;
  HRESULT Open(LONG hWnd) override;
  HRESULT Close() override;
  HRESULT SelectSide(LONG ear) override;
  HRESULT MeasureTiming(LONG ear, LONG* timing) override;
  HRESULT ReadBits(LONG ear, BYTE* reply, LONG bits) override;
  HRESULT SetTiming(LONG ear, LONG familyCode) override;
  HRESULT ExchangeBits(LONG ear, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll) override;
  HRESULT ProgramBits(LONG ear, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll, BYTE flag,
                      LONG kind) override;
  HRESULT EndOperation() override;
  HRESULT GetI2CSupported(VARIANT_BOOL* supported) override;
  HRESULT SetProtocol(LONG ear, LONG protocol) override;
  HRESULT GetProtocol(LONG ear, LONG* protocol) override;
  HRESULT GetHighSpeedSupported(SHORT* supported) override;
  HRESULT I2CRead(LONG ear, BYTE* data, LONG count) override;
  HRESULT I2CWrite(LONG ear, const BYTE* data, LONG count) override;
  HRESULT SetI2CAddress(BYTE address) override;
  HRESULT SetHighSpeedMode(SHORT mode) override;
  HRESULT SetI2CTimeout(LONG milliseconds) override;
  HRESULT GetRawProbeSupported(SHORT* supported) override;
  HRESULT GetHighSpeedIndex(LONG* index) override;

  bool IsOpen() const { return open_; }
  BoxKind Kind() const { return options_.kind; }
  LONG FamilyCode(LONG ear) const { return family_[std::size_t(ear & 1)]; }
  SHORT HighSpeedMode() const { return highSpeedMode_; }
  std::uint64_t EndOperations() const { return endOperations_; }
  SimulatedWire& Wire() { return wire_; }

 private:
  enum class Problem { kNotOpen, kNoDevice, kUnplugged, kNoAck, kTooLong, kNoI2C };
  HRESULT Report(Problem problem);
  HRESULT FromWire(WireStatus status);
  HRESULT CheckDevice(LONG ear, LONG bitsAll);
  bool SpeaksI2C() const { return options_.kind == BoxKind::kHiPro || options_.kind == BoxKind::kUsbI2C; }

  SimulatedWire& wire_;
  SimulatedBoxOptions options_;
  bool open_ = false;
  std::atomic<LONG> protocol_[2] = {0, 0};  // read without the object's lock
  std::array<LONG, 2> family_{};
  BYTE i2cAddress_ = 0x54 << 1;
  SHORT highSpeedMode_ = -1;
  LONG i2cTimeoutMs_ = 2000;
  std::uint64_t endOperations_ = 0;
};

}  // namespace sim
