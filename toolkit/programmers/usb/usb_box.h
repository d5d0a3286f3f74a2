// CUsbBox: the USB programming box behind the programmer engine. It finds the
// boxes on the bus (vendor 0x0F20; product 0x1001: kind 1, product 0x1002:
// kind 2, or kind 3 when it names itself DSP3 and speaks I2C), numbers them,
// takes one for this object, and carries the engine's exchanges with the
// processor as 74-byte (or 266-byte) command frames over the bulk pipes.
//
// A box is taken by holding its lock file (usb::BoxLock, keyed by the port
// path) and claiming its interface. Discovery never sends a frame to, and
// never resets, a box that someone else holds: it lists it with the serial
// number this process knows for it (else -1) and keeps its box number free.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/com.h"
#include "device_clock.h"
#include "programming_box.h"
#include "qel/lists.h"
#include "usb/box_lock.h"
#include "usb/transport.h"
#include "usb/usb_device.h"

namespace kwo {

inline constexpr std::uint16_t kUsbVendor = 0x0F20;
inline constexpr std::uint16_t kUsbFirstProduct = 0x1001;
inline constexpr std::uint16_t kUsbSecondProduct = 0x1002;
inline constexpr LONG kDefaultTopSpeed = 256000;
inline constexpr unsigned kPacketReadTimeoutMs = 5000;
inline constexpr std::size_t kMaxUsbBoxes = 64;

// Frame sizes and the fixed positions of the short and the long frame.
inline constexpr LONG kShortFrameLimit = 69;  // transfer lengths above it take the long frame
inline constexpr std::size_t kShortFrameSize = 74;
inline constexpr std::size_t kLongFrameSize = 266;

// A box this object has taken: its device with the interface claimed and its lock held.
struct UsbBoxSession {
  // Declared before the device so that it is released after it: the claim goes
  // before the lock, and whoever takes the lock next finds the interface free.
  usb::BoxLock lock;
  usb::CUsbDevice device;
  int kind = 0;
};

struct UsbFoundBox {
  std::string portPath;
  int kind = 0;                            // 1, 2 or 3 (2 for a held generic box: it was not asked)
  LONG serial = -1;                        // -1: not present or unknown
  int boxNumber = 0;                       // as answered; 0xFF before numbering; 0 when unknown
  bool held = false;                       // in use by another object or process
  std::unique_ptr<UsbBoxSession> session;  // the box taken for discovery (not when held)
};

class CUsbBox final : public CProgrammingBox {
 public:
  // `clock` null: the system clock. `errorSource` names the component in errors.
  explicit CUsbBox(usb::Transport& transport, DeviceClock* clock = nullptr,
                   const char16_t* errorSource = u"KwoUSB.Programmer");
  ~CUsbBox() override;
  CUsbBox(const CUsbBox&) = delete;
  CUsbBox& operator=(const CUsbBox&) = delete;

  // The programming-box interface.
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

  // Reached from IKwoUSB. They take only a small lock of their own, so they
  // answer during a long device operation.
  HRESULT get_ConnectedProgrammers(IValueList** list);
  HRESULT get_SelectedProgrammer(INT* serial);
  HRESULT put_SelectedProgrammer(INT serial);

  // One command frame out and its answer back over the frame (which must hold
  // 74 bytes, or 266 when length is above 69).
  HRESULT Transact(BYTE* frame, LONG length);
  // Finds the boxes of the two products (at most 64) and numbers those that
  // lost their number.
  HRESULT EnumerateBoxes(std::vector<UsbFoundBox>* boxes, std::uint16_t product1, std::uint16_t product2);
  HRESULT WritePacket(const BYTE* data, LONG count, LONG pipe);
  HRESULT ReadPacket(BYTE* buffer, LONG count, LONG pipe);

  int Kind() const { return kind_.load(); }
  bool IsOpen() const { return opened_ != nullptr; }
  // The port path of the opened box; empty when closed.
  std::string OpenedPortPath() const;

 private:
  HRESULT Fail(int message);
  HRESULT TakeBox(const usb::DeviceEntry& entry, UsbFoundBox* found);
  HRESULT AskBox(UsbFoundBox& found);
  HRESULT BoxInformation(BYTE item, BYTE* frame);
  HRESULT FlushAndReset(BYTE* buffer, LONG count);
  HRESULT CheckUnplugged(const BYTE* frame, std::size_t at);
  // `data` is only read when `write` is set.
  HRESULT I2CTransaction(LONG ear, bool write, BYTE* data, LONG count);
  std::uint8_t PipeEndpoint(LONG pipe) const;
  void DropSession();
  std::unique_lock<std::recursive_mutex> DeviceLock() { return std::unique_lock(deviceMutex_); }

  usb::Transport& transport_;
  DeviceClock& clock_;
  const char16_t* errorSource_;

  // Guards the device state below against a discovery from SetCoreConnection
  // (which runs outside the object lock).
  std::recursive_mutex deviceMutex_;
  UsbBoxSession* active_ = nullptr;  // where frames go
  std::unique_ptr<UsbBoxSession> opened_;
  // Settings the protocol accessors read and write without the device lock,
  // so that they answer during a long burn.
  std::atomic<int> kind_{0};
  std::atomic<LONG> protocol_[2] = {0, 0};
  std::atomic<BYTE> i2cAddress_{0x54};
  std::atomic<LONG> i2cAttempts_{400};

  // The list and the selection, under their own lock.
  mutable std::mutex stateMutex_;
  com::ComPtr<IValueList> connected_;
  INT selected_ = -1;
};

}  // namespace kwo
