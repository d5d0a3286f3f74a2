// A simulated USB bus with programming boxes on it. Each box runs a model of
// the box firmware: it serves its descriptors, takes command frames on its
// bulk OUT endpoint and queues the answer frame for its bulk IN endpoint,
// reaching the processors through a sim::SimulatedWire. One bus per process,
// shared by every programmer object (as the real bus is).
//
// Firmware behaviour: presence "YES", timing counts (30 periods of the chip's
// bit time counted at 4 MHz, twice that for the second marker), "OK" to a new
// timing, box
// information (serial number, identity text), bit exchanges and I2C through
// the wire, box numbering, and 0xFF as the box number (byte 73, or 265 in a
// long frame) after a reset, or once the wire reports the box unplugged, until
// the box is numbered again.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "simulated_wire.h"
#include "usb/transport.h"

namespace usb {

constexpr std::uint16_t kBoxVendor = 0x0F20;
constexpr std::uint16_t kEzUsbProduct = 0x1001;
constexpr std::uint16_t kGenericProduct = 0x1002;

struct SimulatedBoxConfig {
  std::string portPath = "1-1";
  std::uint16_t vendorId = kBoxVendor;
  std::uint16_t productId = kGenericProduct;
  // The answer to the identity item; "DSP3" makes a generic box I2C-capable.
  std::string identity = "DSP3";
  std::uint32_t serial = 1;
  bool serialPresent = true;
  // As plugged in: not numbered yet.
  std::uint8_t boxNumber = 0xFF;
  // Languages of string descriptor 0, in the order listed.
  std::vector<std::uint16_t> languages = {0x0407, 0x0409};
  // A class-specific descriptor between the first two endpoints.
  bool classSpecificDescriptor = true;
};

class SimulatedBox {
 public:
  struct ControlWrite {
    std::uint8_t requestType, request;
    std::uint16_t value, index;
    std::vector<std::uint8_t> data;
  };

  explicit SimulatedBox(SimulatedBoxConfig config);

  const SimulatedBoxConfig& Config() const { return config_; }
  // The endpoints the firmware listens and answers on.
  std::uint8_t CommandEndpoint() const;
  std::uint8_t AnswerEndpoint() const;
  std::uint8_t FlushEndpoint() const;

  void SetWire(std::shared_ptr<sim::SimulatedWire> wire);
  // Timing counts answered for an ear instead of those from the chip.
  void SetTimingCounts(int ear, std::uint16_t first, std::uint16_t second);
  // Unplugged and back: the box forgets its number (answers 0xFF).
  void SimulateReset();
  // The answers to the next n frames never arrive.
  void DropAnswers(int n);
  // The next n I2C transactions are not acknowledged.
  void NackI2C(int n);
  // Another process has claimed the interface.
  void HoldElsewhere(bool held);

  // What the firmware received.
  std::vector<std::vector<std::uint8_t>> Frames() const;
  std::vector<ControlWrite> VendorWrites() const;
  int FlushCount() const;
  int PortResets() const;
  std::uint8_t BoxNumber() const;
  std::pair<std::uint16_t, std::uint16_t> TimingPair(int ear) const;
  bool HighSpeed() const;
  void ClearLog();

 private:
  friend class SimulatedBus;
  friend class SimulatedDevice;
  using Lock = std::lock_guard<std::recursive_mutex>;

  TransferResult Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                         std::span<std::uint8_t> data);
  TransferResult BulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data);
  TransferResult BulkIn(std::uint8_t endpoint, std::span<std::uint8_t> data);
  void Answer(std::vector<std::uint8_t> frame);
  std::vector<std::uint8_t> DescriptorBytes(std::uint8_t type, std::uint8_t index) const;

  mutable std::recursive_mutex mutex_;
  SimulatedBoxConfig config_;
  std::shared_ptr<sim::SimulatedWire> wire_;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> timingCounts_[2];
  std::pair<std::uint16_t, std::uint16_t> timingPair_[2] = {};
  std::uint8_t boxNumber_;
  bool highSpeed_ = false;
  int dropAnswers_ = 0;
  int nackI2C_ = 0;
  bool heldElsewhere_ = false;
  const void* claimedBy_ = nullptr;
  bool plugged_ = true;
  std::vector<std::uint8_t> incoming_;
  std::vector<std::vector<std::uint8_t>> answers_;  // queued IN packets
  std::vector<std::vector<std::uint8_t>> frames_;
  std::vector<ControlWrite> vendorWrites_;
  int flushes_ = 0;
  int resets_ = 0;
};

class SimulatedBus final : public Transport {
 public:
  static SimulatedBus& Instance();

  // Plugs a box in (replacing one in the same socket) and returns it.
  std::shared_ptr<SimulatedBox> Plug(SimulatedBoxConfig config);
  void Unplug(const std::string& portPath);
  void UnplugAll();
  std::shared_ptr<SimulatedBox> Find(const std::string& portPath) const;
  // Opens that fail from now on (kAccess), as a device the user may not open.
  void RefuseOpen(const std::string& portPath, bool refuse);
  // A bus nobody has set up gets one box: a DSP3 box in socket "1-1", serial
  // number 1, box number 1, with a simulated KC101 on each side.
  void PlugDefaultBoxOnce();

  std::vector<DeviceEntry> Enumerate() override;
  Status Open(const std::string& portPath, std::unique_ptr<RawDevice>* out) override;
  // A private folder of this process unless QEL_USB_LOCK_DIR names one, so
  // that parallel test processes never meet on the same simulated socket.
  std::string LockDirectory() override;

 private:
  SimulatedBus() = default;
  ~SimulatedBus() override;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<SimulatedBox>> boxes_;
  std::vector<std::string> refused_;
  std::string lockDirectory_;
  bool ownLockDirectory_ = false;
  bool touched_ = false;
};

}  // namespace usb
