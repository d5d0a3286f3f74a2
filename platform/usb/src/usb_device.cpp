/*
 * Wraps one raw device handle with its parsed descriptors, the current interface setting and the
 * claim. OpenDevice gets the handle from a transport and reads the descriptors, and a failure
 * there closes it again, so an open device has a usable configuration. ClaimInterface comes next,
 * since bulk transfers on the simulated box need it. Endpoint lookups return pointers into this
 * object's own data, which closing or reopening invalidates.
 */
#include "usb/usb_device.h"

namespace usb {

namespace {
constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint8_t kGetInterface = 0x0A;
}  // namespace

Status CUsbDevice::OpenDevice(Transport& transport, const std::string& portPath) {
  // Closing first means that a failed open leaves the object closed, not still attached to the
  // previous device.
  CloseDevice();
  std::unique_ptr<RawDevice> raw;
  const Status opened = transport.Open(portPath, &raw);
  if (opened != Status::kOk) return opened;
  transport_ = &transport;
  raw_ = std::move(raw);
  portPath_ = portPath;
  const Status read = ReadDescriptors();
  if (read != Status::kOk) CloseDevice();
  return read;
}

// The release needs raw_, so it comes before the reset. current_ points into configs_ and is
// cleared along with it. Calling this on a closed device is harmless.
void CUsbDevice::CloseDevice() {
  ReleaseInterface();
  raw_.reset();
  descriptor_ = {};
  language_ = 0;
  manufacturer_.clear();
  product_.clear();
  serialNumber_.clear();
  current_ = nullptr;
  configs_.clear();
  control_ = {};
}

// When the handle survives the reset, descriptors and claim are left as they are. When the device
// is gone, the same path is opened again and an earlier claim is renewed; other errors go straight
// to the caller.
Status CUsbDevice::ResetDevice() {
  if (!raw_) return Status::kNoDevice;
  const bool wasClaimed = claimed_;
  const Status reset = raw_->Reset();
  if (reset == Status::kOk) return Status::kOk;
  if (reset != Status::kNoDevice) return reset;
  // It came back as a new device in the same socket: open it again.
  Transport* transport = transport_;
  const std::string path = portPath_;
  // Cleared by hand so that CloseDevice, called from OpenDevice, sends no release to the vanished
  // device.
  claimed_ = false;
  Status reopened = OpenDevice(*transport, path);
  if (reopened == Status::kOk && wasClaimed) reopened = ClaimInterface();
  return reopened;
}

// Claims the first interface of the first configuration; a second call returns kOk without
// touching the device.
Status CUsbDevice::ClaimInterface() {
  if (!raw_ || configs_.empty() || configs_.front().interfaces.empty()) return Status::kNoDevice;
  if (claimed_) return Status::kOk;
  const std::uint8_t number = configs_.front().interfaces.front().interfaceNumber;
  const Status claim = raw_->ClaimInterface(number);
  if (claim != Status::kOk) return claim;
  claimed_ = true;
  claimedNumber_ = number;
  std::uint8_t alt = 0;
  const TransferResult got = raw_->Control(kDeviceToHost | kTypeStandard | kRecipientInterface, kGetInterface, 0,
                                           number, std::span<std::uint8_t>(&alt, 1), kDescriptorTimeoutMs);
  // A failed or short reply becomes -1, which selects the first alternate setting. The claim
  // stands either way.
  current_ = SelectAltInterface(configs_.front(), got.Ok() && got.transferred == 1 ? alt : -1);
  return Status::kOk;
}

void CUsbDevice::ReleaseInterface() {
  if (claimed_ && raw_) raw_->ReleaseInterface(claimedNumber_);
  claimed_ = false;
}

// Entry 0 is the control endpoint and descriptor endpoints start at 1, so i = 1 gives
// endpoints[0]. An index past the end gives nullptr.
const CUsbEndpoint* CUsbDevice::EndpointEntry(std::size_t i) const {
  if (!raw_ || !current_) return nullptr;
  if (i == 0) return &control_;
  return i <= current_->endpoints.size() ? &current_->endpoints[i - 1] : nullptr;
}

const CUsbEndpoint* CUsbDevice::FindEndpoint(std::uint8_t address) const {
  if (!raw_ || !current_) return nullptr;
  if (address == 0) return &control_;
  for (const auto& ep : current_->endpoints)
    if (ep.address == address) return &ep;
  return nullptr;
}

TransferResult CUsbDevice::Bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, unsigned timeoutMs) {
  if (!raw_) return {Status::kNoDevice, 0};
  return raw_->Bulk(endpoint, data, timeoutMs);
}

TransferResult CUsbDevice::ControlWrite(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                        std::uint16_t index, std::span<std::uint8_t> data, unsigned timeoutMs) {
  if (!raw_) return {Status::kNoDevice, 0};
  // Clears the direction bit, so a request type of 0xC0 goes out as 0x40 and the data travels to
  // the device.
  return raw_->Control(static_cast<std::uint8_t>(requestType & ~kDeviceToHost), request, value, index, data, timeoutMs);
}

// Leaves in out exactly the bytes received, or nothing on failure. It uses raw_ unchecked, so the
// device must be open. The value word holds type and index: string 2 is 0x0302.
TransferResult CUsbDevice::GetDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t language,
                                         std::vector<std::uint8_t>* out, std::uint16_t length) {
  out->assign(length, 0);
  const TransferResult r =
      raw_->Control(kDeviceToHost | kTypeStandard | kRecipientDevice, kGetDescriptor,
                    static_cast<std::uint16_t>((type << 8) | index), language, *out, kDescriptorTimeoutMs);
  out->resize(r.Ok() ? static_cast<std::size_t>(r.transferred) : 0);
  return r;
}

std::u16string CUsbDevice::ReadString(std::uint8_t index) {
  // Index 0 in a descriptor means "no string"; as a request it would fetch the language list
  // instead.
  if (index == 0) return {};
  std::vector<std::uint8_t> bytes;
  if (!GetDescriptor(kStringDescriptorType, index, language_, &bytes, 2).Ok() || bytes.size() < 2) return {};
  // The first read yields the full length, 30 for "DSP Programmer". That length is passed by
  // value, so clearing bytes inside GetDescriptor does not disturb it. Failures give an empty
  // string, not an error.
  if (!GetDescriptor(kStringDescriptorType, index, language_, &bytes, bytes[0]).Ok()) return {};
  return ParseStringDescriptor(bytes);
}

Status CUsbDevice::ReadDescriptors() {
  std::vector<std::uint8_t> bytes;
  const TransferResult dev = GetDescriptor(kDeviceDescriptorType, 0, 0, &bytes, 18);
  // kNoDevice is passed on so callers can tell a vanished device from one that answers badly.
  if (!dev.Ok()) return dev.status == Status::kNoDevice ? Status::kNoDevice : Status::kError;
  const auto parsed = ParseDeviceDescriptor(bytes);
  if (!parsed) return Status::kError;
  descriptor_ = *parsed;

  // Devices without strings refuse descriptor 0; they simply have no language.
  if (GetDescriptor(kStringDescriptorType, 0, 0, &bytes, 2).Ok() && bytes.size() == 2 &&
      GetDescriptor(kStringDescriptorType, 0, 0, &bytes, bytes[0]).Ok())
    language_ = ChooseLanguage(bytes);
  // The strings are requested in language_, so they have to follow the choice above.
  manufacturer_ = ReadString(descriptor_.manufacturerIndex);
  product_ = ReadString(descriptor_.productIndex);
  serialNumber_ = ReadString(descriptor_.serialNumberIndex);

  for (std::uint8_t i = 0; i < descriptor_.configurationCount && i < kMaxConfigurations; ++i) {
    if (!GetDescriptor(kConfigDescriptorType, i, 0, &bytes, 9).Ok() || bytes.size() < 9) return Status::kError;
    // The 9-byte header carries the length of the whole set, low byte first: 2C 00 asks for 44
    // bytes. Unlike the strings, a configuration that cannot be read fails the open.
    const std::uint16_t total = static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8));
    if (!GetDescriptor(kConfigDescriptorType, i, 0, &bytes, total).Ok()) return Status::kError;
    const auto config = ParseConfiguration(bytes);
    if (!config) return Status::kError;
    configs_.push_back(*config);
  }
  // Endpoint 0 has no descriptor of its own, so this entry is built from the device descriptor;
  // its address keeps the cleared value from CloseDevice.
  control_.length = 7;
  control_.type = kEndpointDescriptorType;
  control_.maxPacketSize = descriptor_.maxPacketSize0;
  if (configs_.empty() || configs_.front().interfaces.empty()) return Status::kError;
  // Set after the loop, because a later push_back could move the configurations and leave the
  // pointer dangling. It also lets endpoints be looked up before a claim.
  current_ = SelectAltInterface(configs_.front(), 0);
  return Status::kOk;
}

}  // namespace usb
