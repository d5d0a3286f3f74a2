/*
 * Emulates USB programmer boxes in memory, so code written against the transport interface can run
 * without hardware. The bus hands out handles by port path; a handle locks its box, checks that it
 * is still plugged and passes the transfer on. Bulk writes gather into a frame until a 10-byte
 * packet ends it; the decoded command then runs against the simulated wire and queues answer
 * packets for later bulk reads. Tests steer and inspect the same box through setters and logs that
 * take the same mutex. Where both locks are needed, the bus lock is taken before the box lock.
 */
#include "usb/simulated.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "drivers/library.h"
#include "drivers/simulator_wire.h"

namespace usb {

namespace {

// Both frame sizes are whole packets plus the tail: 64 + 10 = 74 and 4 * 64 + 10 = 266. BulkOut
// and the packet loop in Answer depend on that shape.
constexpr std::size_t kShortFrame = 74;
constexpr std::size_t kLongFrame = 266;
constexpr std::size_t kPacket = 64;
constexpr std::size_t kTail = 10;

// Positions of the answer fields: short frame, long frame.
struct Layout {
  std::size_t ack, countHigh, countLow, boxNumber;
};
constexpr Layout kShortLayout{69, 71, 72, 73};
constexpr Layout kLongLayout{261, 263, 264, 265};

enum class Command { kNone, kTiming, kExchange, kPresence, kSetTiming, kI2CWrite, kI2CRead };

// The second value is the ear, 1 or 0, which Answer uses directly as an array index. A code that
// yields kNone is looked at again in Answer, which handles 0xDC, 0xDD and 0xDF itself.
std::pair<Command, int> Decode(std::uint8_t code) {
  switch (code) {
    case 1: return {Command::kTiming, 1};
    case 11: return {Command::kTiming, 0};
    case 2: return {Command::kExchange, 1};
    case 12: return {Command::kExchange, 0};
    case 3: return {Command::kPresence, 1};
    case 13: return {Command::kPresence, 0};
    case 4: return {Command::kSetTiming, 1};
    case 14: return {Command::kSetTiming, 0};
    case 8: return {Command::kI2CWrite, 1};
    case 17: return {Command::kI2CWrite, 0};
    case 9: return {Command::kI2CRead, 1};
    case 18: return {Command::kI2CRead, 0};
    default: return {Command::kNone, 0};
  }
}

// Low byte first, as USB descriptors require: 0x0409 goes out as 09 04.
void PutWord(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutEndpoint(std::vector<std::uint8_t>& b, std::uint8_t address) {
  b.insert(b.end(), {7, 5, address, 2, 64, 0, 0});
}

// The length byte counts its own two-byte header: "Simulated" has 9 characters, so it becomes 20.
// One byte limits the text to 126 characters.
std::vector<std::uint8_t> StringDescriptor(std::u16string_view text) {
  std::vector<std::uint8_t> b{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
  for (char16_t c : text) PutWord(b, c);
  return b;
}

}  // namespace

// One opened handle on a simulated box; its address is its claim token.
class SimulatedDevice final : public RawDevice {
 public:
  explicit SimulatedDevice(std::shared_ptr<SimulatedBox> box) : box_(std::move(box)) {}
  // Gives the claim back with the handle. Otherwise claimedBy_ would keep pointing at a destroyed
  // object and other handles would go on getting kBusy.
  ~SimulatedDevice() override { ReleaseInterface(0); }

  TransferResult Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                         std::span<std::uint8_t> data, unsigned) override {
    SimulatedBox::Lock lock(box_->mutex_);
    if (!box_->plugged_) return {Status::kNoDevice, 0};
    return box_->Control(requestType, request, value, index, data);
  }

  // Bulk transfers need the claim, while Control does not, so several handles can read descriptors
  // from one box at the same time.
  TransferResult Bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, unsigned) override {
    SimulatedBox::Lock lock(box_->mutex_);
    if (!box_->plugged_) return {Status::kNoDevice, 0};
    if (box_->claimedBy_ != this) return {Status::kBusy, 0};
    // Bit 7 of the address is the direction: 0x81 reads an answer, 0x01 writes a command.
    return (endpoint & 0x80) ? box_->BulkIn(endpoint, data) : box_->BulkOut(endpoint, data);
  }

  Status ClaimInterface(std::uint8_t number) override {
    SimulatedBox::Lock lock(box_->mutex_);
    if (!box_->plugged_) return Status::kNoDevice;
    if (number != 0) return Status::kNoDevice;
    // The holder may claim again without error, unless heldElsewhere_ is set. Setting that flag
    // does not end an existing claim, because Bulk looks at claimedBy_ alone.
    if (box_->heldElsewhere_ || (box_->claimedBy_ && box_->claimedBy_ != this)) return Status::kBusy;
    box_->claimedBy_ = this;
    return Status::kOk;
  }

  void ReleaseInterface(std::uint8_t) override {
    SimulatedBox::Lock lock(box_->mutex_);
    // The comparison keeps a handle without the claim from releasing another handle's claim, for
    // instance when it is destroyed.
    if (box_->claimedBy_ == this) box_->claimedBy_ = nullptr;
  }

  // Forgets the box number, the partial frame and the queued answers, but keeps the claim. The
  // handle stays usable, so CUsbDevice::ResetDevice does not have to reopen.
  Status Reset() override {
    SimulatedBox::Lock lock(box_->mutex_);
    if (!box_->plugged_) return Status::kNoDevice;
    ++box_->resets_;
    box_->boxNumber_ = 0xFF;
    box_->incoming_.clear();
    box_->answers_.clear();
    return Status::kOk;
  }

 private:
  std::shared_ptr<SimulatedBox> box_;
};

SimulatedBox::SimulatedBox(SimulatedBoxConfig config) : config_(std::move(config)), boxNumber_(config_.boxNumber) {}

// Address 0x02 takes commands on one product and flushes on the other, so callers should ask these
// three methods instead of using fixed addresses.
std::uint8_t SimulatedBox::CommandEndpoint() const { return config_.productId == kEzUsbProduct ? 0x02 : 0x01; }
std::uint8_t SimulatedBox::AnswerEndpoint() const { return config_.productId == kEzUsbProduct ? 0x82 : 0x81; }
std::uint8_t SimulatedBox::FlushEndpoint() const { return config_.productId == kEzUsbProduct ? 0x04 : 0x02; }

void SimulatedBox::SetWire(std::shared_ptr<sim::SimulatedWire> wire) {
  Lock lock(mutex_);
  wire_ = std::move(wire);
}
void SimulatedBox::SetTimingCounts(int ear, std::uint16_t first, std::uint16_t second) {
  Lock lock(mutex_);
  timingCounts_[ear ? 1 : 0] = std::make_pair(first, second);
}
// Loses the box number alone. Unlike Reset on a handle, it leaves queued answers in place and does
// not show up in PortResets.
void SimulatedBox::SimulateReset() {
  Lock lock(mutex_);
  boxNumber_ = 0xFF;
}
void SimulatedBox::DropAnswers(int n) {
  Lock lock(mutex_);
  dropAnswers_ = n;
}
void SimulatedBox::NackI2C(int n) {
  Lock lock(mutex_);
  nackI2C_ = n;
}
void SimulatedBox::HoldElsewhere(bool held) {
  Lock lock(mutex_);
  heldElsewhere_ = held;
}
// Returns a copy, so the caller can look through it without the lock while more frames arrive.
std::vector<std::vector<std::uint8_t>> SimulatedBox::Frames() const {
  Lock lock(mutex_);
  return frames_;
}
std::vector<SimulatedBox::ControlWrite> SimulatedBox::VendorWrites() const {
  Lock lock(mutex_);
  return vendorWrites_;
}
int SimulatedBox::FlushCount() const {
  Lock lock(mutex_);
  return flushes_;
}
int SimulatedBox::PortResets() const {
  Lock lock(mutex_);
  return resets_;
}
std::uint8_t SimulatedBox::BoxNumber() const {
  Lock lock(mutex_);
  return boxNumber_;
}
std::pair<std::uint16_t, std::uint16_t> SimulatedBox::TimingPair(int ear) const {
  Lock lock(mutex_);
  return timingPair_[ear ? 1 : 0];
}
bool SimulatedBox::HighSpeed() const {
  Lock lock(mutex_);
  return highSpeed_;
}
// Clears what was recorded, not how the box behaves: box number, timing pairs and pending drop or
// nack counts stay.
void SimulatedBox::ClearLog() {
  Lock lock(mutex_);
  frames_.clear();
  vendorWrites_.clear();
  flushes_ = 0;
  resets_ = 0;
}

// An empty result means there is no such descriptor; Control reports it as an error.
std::vector<std::uint8_t> SimulatedBox::DescriptorBytes(std::uint8_t type, std::uint8_t index) const {
  std::vector<std::uint8_t> b;
  if (type == 1 && index == 0) {
    b = {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64};
    PutWord(b, config_.vendorId);
    PutWord(b, config_.productId);
    b.insert(b.end(), {0x00, 0x01, 1, 2, 3, 1});
  } else if (type == 2 && index == 0) {
    // Bytes 2 and 3, the total length, start at zero and are settled once the parts are appended.
    b = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    b.insert(b.end(), {9, 4, 0, 0, 3, 0xFF, 0, 0, 0});
    PutEndpoint(b, CommandEndpoint());
    if (config_.classSpecificDescriptor) b.insert(b.end(), {5, 0x25, 1, 0, 0});
    PutEndpoint(b, AnswerEndpoint());
    PutEndpoint(b, FlushEndpoint());
    // The low byte is enough: 9 + 9 + 3 * 7 = 39 bytes, or 44 with the class-specific descriptor,
    // so byte 3 stays zero.
    b[2] = static_cast<std::uint8_t>(b.size());
  } else if (type == 3 && index == 0) {
    b = {static_cast<std::uint8_t>(2 + 2 * config_.languages.size()), 3};
    for (auto lang : config_.languages) PutWord(b, lang);
  } else if (type == 3 && index == 1) {
    b = StringDescriptor(u"Simulated");
  } else if (type == 3 && index == 2) {
    b = StringDescriptor(u"DSP Programmer");
  } else if (type == 3 && index == 3) {
    const std::string digits = std::to_string(config_.serial);
    b = StringDescriptor(std::u16string(digits.begin(), digits.end()));
  }
  return b;
}

// Like BulkOut, BulkIn and Answer, this takes no lock itself; SimulatedDevice already holds mutex_
// when it calls.
TransferResult SimulatedBox::Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                     std::uint16_t index, std::span<std::uint8_t> data) {
  if (requestType == 0x80 && request == 0x06) {
    const auto bytes = DescriptorBytes(static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value));
    if (bytes.empty()) return {Status::kError, 0};  // stall
    // A short buffer gets the beginning of the descriptor and still succeeds. CUsbDevice relies on
    // this when it asks for 2 or 9 bytes to learn the full length.
    const std::size_t n = std::min(bytes.size(), data.size());
    std::copy_n(bytes.begin(), n, data.begin());
    return {Status::kOk, static_cast<int>(n)};
  }
  if (requestType == 0x81 && request == 0x0A && !data.empty()) {
    data[0] = 0;
    return {Status::kOk, 1};
  }
  // The mask keeps the direction bit along with the two type bits, so both must match kTypeVendor.
  // The request has no effect beyond the log.
  if ((requestType & 0xE0) == kTypeVendor) {
    vendorWrites_.push_back({requestType, request, value, index, {data.begin(), data.end()}});
    return {Status::kOk, static_cast<int>(data.size())};
  }
  return {Status::kError, 0};
}

TransferResult SimulatedBox::BulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data) {
  if (data.size() > kPacket) return {Status::kError, 0};
  if (endpoint == FlushEndpoint()) {
    // A write here empties both directions: a half-sent frame is forgotten and unread answers are
    // gone. The bytes written are ignored.
    ++flushes_;
    incoming_.clear();
    answers_.clear();
    return {Status::kOk, static_cast<int>(data.size())};
  }
  if (endpoint != CommandEndpoint()) return {Status::kError, 0};
  incoming_.insert(incoming_.end(), data.begin(), data.end());
  // A packet of exactly 10 bytes is the end mark, so 64 + 10 gives a short frame and four 64s + 10
  // a long one.
  if (data.size() == kTail) {
    std::vector<std::uint8_t> frame;
    // The swap empties incoming_ even when the size turns out wrong. Such a frame is dropped
    // without being logged or answered, and the write still reports kOk, so the sender notices
    // through a read timeout.
    frame.swap(incoming_);
    if (frame.size() == kShortFrame || frame.size() == kLongFrame) Answer(std::move(frame));
  }
  return {Status::kOk, static_cast<int>(data.size())};
}

TransferResult SimulatedBox::BulkIn(std::uint8_t endpoint, std::span<std::uint8_t> data) {
  if (endpoint != AnswerEndpoint()) return {Status::kError, 0};
  if (answers_.empty()) return {Status::kTimeout, 0};
  // The packet leaves the queue before its size is checked, so a read into too small a buffer
  // loses it.
  std::vector<std::uint8_t> packet = std::move(answers_.front());
  answers_.erase(answers_.begin());
  if (packet.size() > data.size()) return {Status::kError, 0};  // overflow
  std::copy(packet.begin(), packet.end(), data.begin());
  return {Status::kOk, static_cast<int>(packet.size())};
}

// Runs one complete frame and queues an answer of the same size. The answer starts as zeros, so an
// unknown or refused command still gets a reply, with just the box number filled in at the end.
void SimulatedBox::Answer(std::vector<std::uint8_t> f) {
  frames_.push_back(f);
  const Layout& at = f.size() == kLongFrame ? kLongLayout : kShortLayout;
  std::vector<std::uint8_t> a(f.size(), 0);
  const auto [command, ear] = Decode(f[0]);
  const std::size_t count = static_cast<std::size_t>((f[at.countHigh] << 8) | f[at.countLow]);

  switch (command) {
    case Command::kTiming: {
      std::pair<std::uint16_t, std::uint16_t> counts{0, 0};
      std::uint32_t bitTime = 0;
      const sim::WireStatus st = wire_ ? wire_->MeasureTiming(ear, &bitTime) : sim::WireStatus::kNoDevice;
      // Counts set by a test win over the measurement, but MeasureTiming has already run, so an
      // unplugged wire still clears the box number below.
      if (timingCounts_[ear]) {
        counts = *timingCounts_[ear];
      } else if (st == sim::WireStatus::kOk) {
        // 30 bit times at the box's 4 MHz clock.
        const double first = std::min(120000000.0 / wire_->Chip(ear)->SdaBitRate(), 32767.0);
        // At 100000 bit/s the first count is 120000000 / 100000 = 1200 and the second 2400. The
        // cap of 32767 keeps the doubled value at 65534, inside 16 bits.
        counts = {static_cast<std::uint16_t>(std::lround(first)), static_cast<std::uint16_t>(2 * std::lround(first))};
      }
      if (st == sim::WireStatus::kUnplugged) boxNumber_ = 0xFF;
      // One frame returns one of the two counts, high byte first, so reading both takes two
      // frames.
      const std::uint16_t v = f[72] == 0xFB ? counts.first : counts.second;
      a[1] = static_cast<std::uint8_t>(v >> 8);
      a[2] = static_cast<std::uint8_t>(v);
      break;
    }
    case Command::kExchange: {
      // 73 bytes is the most that fits between f[1] and the end of a short frame, and it leaves
      // a[73] free for the box number.
      const std::size_t all = std::min<std::size_t>(f[71], 73);
      // 0xFF means as many bytes out as in total. With f[71] = 40 and f[72] = 8 the wire gets bit
      // counts of 64 and 320.
      const std::size_t sent = f[72] == 0xFF ? all : std::min<std::size_t>(f[72], 69);
      if (wire_ && wire_->ExchangeBits(ear, &f[1], sent * 8, a.data(), all * 8) == sim::WireStatus::kUnplugged)
        boxNumber_ = 0xFF;
      break;
    }
    case Command::kPresence:
      if (wire_ && !wire_->Unplugged() && wire_->Chip(ear)) {
        a[0] = 'Y';
        a[1] = 'E';
        a[2] = 'S';
      }
      break;
    case Command::kSetTiming:
      // Both words arrive high byte first, the reverse of the descriptor order used by PutWord.
      timingPair_[ear] = {static_cast<std::uint16_t>((f[1] << 8) | f[2]),
                          static_cast<std::uint16_t>((f[3] << 8) | f[4])};
      a[1] = 'O';
      a[2] = 'K';
      break;
    case Command::kI2CWrite:
    case Command::kI2CRead: {
      bool ack = false;
      // Each forced nack uses up one I2C command, and the wire is not touched for it.
      if (nackI2C_ > 0) {
        --nackI2C_;
      } else if (wire_ && count <= at.ack) {
        // The chip answers its own address; the address byte is not checked.
        const sim::WireStatus st =
            command == Command::kI2CWrite ? wire_->I2CWrite(ear, &f[2], count) : wire_->I2CRead(ear, a.data(), count);
        ack = st == sim::WireStatus::kOk;
        if (st == sim::WireStatus::kUnplugged) boxNumber_ = 0xFF;
      }
      a[at.ack] = ack ? 0xFF : 0x00;
      break;
    }
    case Command::kNone:
      // These codes carry no ear. For 0xDD, a[0] stays 0 when the item does not exist on this
      // product or the serial is absent.
      if (f[0] == 0xDC) {
        boxNumber_ = f[1];
      } else if (f[0] == 0xDD) {
        const bool ezusb = config_.productId == kEzUsbProduct;
        const std::uint32_t s = config_.serial;
        const std::uint8_t high[4] = {static_cast<std::uint8_t>(s >> 24), static_cast<std::uint8_t>(s >> 16),
                                      static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s)};
        if (f[1] == 0x09 && ezusb && config_.serialPresent) {
          a[0] = 1;
          std::copy_n(high, 4, &a[2]);
        } else if (f[1] == 0x0D && !ezusb) {
          a[0] = 1;
          for (std::size_t i = 0; i < 4 && i < config_.identity.size(); ++i)
            a[2 + i] = static_cast<std::uint8_t>(config_.identity[i]);
        } else if (f[1] == 0x14 && !ezusb && config_.serialPresent) {
          a[0] = 1;
          const bool dsp3 = config_.identity == "DSP3";
          // Serial 0x0A0B0C0D goes out as 0A 0B 0C 0D for "DSP3" and as 0D 0C 0B 0A for other
          // identities.
          for (int i = 0; i < 4; ++i) a[2 + i] = dsp3 ? high[i] : high[3 - i];
        }
      } else if (f[0] == 0xDF) {
        highSpeed_ = f[2] == 1;
      }
      break;
  }
  // Filled in after the command, so the answer already shows a number set by 0xDC or the 0xFF left
  // by an unplugged wire.
  a[at.boxNumber] = boxNumber_;

  // A dropped answer belongs to a command that has already run and been logged; the reader just
  // sees a timeout.
  if (dropAnswers_ > 0) {
    --dropAnswers_;
    return;
  }
  // 74 bytes split into 64 and 10, 266 into four 64s and 10. Any size that is not whole packets
  // plus 10 would make the last step run past the end of a.
  for (std::size_t pos = 0; pos < a.size();) {
    const std::size_t n = a.size() - pos > kTail ? kPacket : kTail;
    answers_.emplace_back(a.begin() + static_cast<std::ptrdiff_t>(pos),
                          a.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  }
}

SimulatedBus& SimulatedBus::Instance() {
  static SimulatedBus bus;
  return bus;
}

// Removes a directory that LockDirectory created, never one named by the environment or the /tmp
// fallback. rmdir needs it empty, so the lock files go first, matched by their 11-character
// prefix.
SimulatedBus::~SimulatedBus() {
  if (!ownLockDirectory_) return;
  if (DIR* dir = opendir(lockDirectory_.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::strncmp(entry->d_name, "qel-usbbox-", 11) == 0) unlink((lockDirectory_ + "/" + entry->d_name).c_str());
    closedir(dir);
  }
  rmdir(lockDirectory_.c_str());
}

// A box already at this path is replaced, and handles on the old one then get kNoDevice. Unplug
// takes mutex_ itself, so it has to run before the lock here.
std::shared_ptr<SimulatedBox> SimulatedBus::Plug(SimulatedBoxConfig config) {
  const std::string path = config.portPath;
  Unplug(path);
  auto box = std::make_shared<SimulatedBox>(std::move(config));
  std::lock_guard lock(mutex_);
  touched_ = true;
  boxes_.push_back(box);
  return box;
}

void SimulatedBus::Unplug(const std::string& portPath) {
  // The boxes taken off the bus live until after their own lock and the bus
  // lock are released (an open device may hold the last other reference).
  std::vector<std::shared_ptr<SimulatedBox>> gone;
  std::lock_guard lock(mutex_);
  for (auto it = boxes_.begin(); it != boxes_.end();) {
    if ((*it)->config_.portPath == portPath) {
      gone.push_back(*it);
      {
        // The flag is read under the box lock, so a transfer in progress finishes before the box
        // disappears.
        SimulatedBox::Lock boxLock(gone.back()->mutex_);
        gone.back()->plugged_ = false;
      }
      it = boxes_.erase(it);
    } else {
      ++it;
    }
  }
}

// Also marks the bus as touched, so a test that starts from an empty bus does not get the default
// box later.
void SimulatedBus::UnplugAll() {
  std::vector<std::shared_ptr<SimulatedBox>> gone;
  std::lock_guard lock(mutex_);
  touched_ = true;
  for (auto& box : boxes_) {
    SimulatedBox::Lock boxLock(box->mutex_);
    box->plugged_ = false;
  }
  gone.swap(boxes_);
  refused_.clear();
}

std::shared_ptr<SimulatedBox> SimulatedBus::Find(const std::string& portPath) const {
  std::lock_guard lock(mutex_);
  for (const auto& box : boxes_)
    if (box->config_.portPath == portPath) return box;
  return nullptr;
}

void SimulatedBus::RefuseOpen(const std::string& portPath, bool refuse) {
  std::lock_guard lock(mutex_);
  // Erasing first keeps at most one entry per path, so a single call with refuse = false lifts the
  // refusal.
  std::erase(refused_, portPath);
  if (refuse) refused_.push_back(portPath);
}

std::vector<DeviceEntry> SimulatedBus::Enumerate() {
  std::lock_guard lock(mutex_);
  std::vector<DeviceEntry> found;
  for (const auto& box : boxes_)
    found.push_back({box->config_.portPath, box->config_.vendorId, box->config_.productId});
  // Paths are ordered as text, which puts "1-10" before "1-2".
  std::sort(found.begin(), found.end(),
            [](const DeviceEntry& a, const DeviceEntry& b) { return a.portPath < b.portPath; });
  return found;
}

Status SimulatedBus::Open(const std::string& portPath, std::unique_ptr<RawDevice>* out) {
  std::lock_guard lock(mutex_);
  // Refusal comes before the search, so a refused path gives kAccess even with no box there. On
  // failure *out is left alone.
  if (std::find(refused_.begin(), refused_.end(), portPath) != refused_.end()) return Status::kAccess;
  for (const auto& box : boxes_) {
    if (box->config_.portPath != portPath) continue;
    *out = std::make_unique<SimulatedDevice>(box);
    return Status::kOk;
  }
  return Status::kNoDevice;
}

std::string SimulatedBus::LockDirectory() {
  if (const char* dir = std::getenv("QEL_USB_LOCK_DIR"); dir && *dir) return dir;
  std::lock_guard lock(mutex_);
  if (lockDirectory_.empty()) {
    char pattern[] = "/tmp/qel-usbsim-XXXXXX";
    // mkdtemp writes the final name into pattern. The result is cached, so later calls return the
    // same directory.
    ownLockDirectory_ = mkdtemp(pattern) != nullptr;
    lockDirectory_ = ownLockDirectory_ ? pattern : "/tmp";
  }
  return lockDirectory_;
}

void SimulatedBus::PlugDefaultBoxOnce() {
  {
    // The inner scope releases the lock before Plug takes it again. Setting touched_ inside it
    // lets one caller through.
    std::lock_guard lock(mutex_);
    if (touched_) return;
    touched_ = true;
  }
  SimulatedBoxConfig config;
  config.boxNumber = 1;
  Plug(config)->SetWire(drivers::MakeSimulatorWire());
}

bool SimulatedTransportSelected() {
  // A non-empty variable decides both ways: any text other than "simulated" selects the libusb
  // transport. The driver setting counts when the variable is unset or empty.
  if (const char* name = std::getenv("QEL_USB_TRANSPORT"); name && *name) return std::strcmp(name, "simulated") == 0;
  return drivers::UseSimulatedDrivers();
}

Transport& SelectedTransport() {
  if (!SimulatedTransportSelected()) return LibusbTransport();
  SimulatedBus& bus = SimulatedBus::Instance();
  bus.PlugDefaultBoxOnce();
  return bus;
}

}  // namespace usb
