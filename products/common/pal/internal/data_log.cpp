// The processor's data log: a header page with the write position and a ring
// of 125 pages of six entries each, read into Qel.DataLog objects; the log
// reset, the number of pages a read takes, and the configuration-page bits
// that hold logging while the log is cleared.
#include <algorithm>
#include <array>
#include <vector>

#include "box/device_clock.h"
#include "com/activation.h"
#include "device_arrays.h"
#include "device_requests.h"
#include "pal_bits.h"
#include "pal_device.h"
#include "pal_messages.h"
#include "pal_object.h"
#include "qel/typelib.h"

namespace pal {

namespace {

constexpr int kUnsupportedMessage = 60;
constexpr int kCorruptLogMessage = 58;
constexpr int kLogLengthMessage = 63;

constexpr int kHeaderPage = 1842;
constexpr int kFirstRingPage = 1843;
constexpr int kLastRingPage = 1967;
// 125 pages of six entries, so valid write positions run from 0 to 749.
constexpr int kRingPages = kLastRingPage - kFirstRingPage + 1;
constexpr int kEntriesPerPage = 6;
// The longest header; ReadLog's memoryCount buffer must have room for this many words.
constexpr int kHeaderWords = 6;
constexpr DWORD kResetSettleMs = 7000;

bool HasDataLog(int kind) { return kind == 1 || kind == 13 || kind == 14; }
LONG LogPage(int page) { return device::kLogPageBase + page; }

// Where the header keeps its fields in the two formats.
struct HeaderLayout {
  int checksumFirst;
  int positionFirst;
};
// Six 20-bit fields fill the cells up to 119, just before this checksum; in the older layout four
// fields end at cell 79.
constexpr HeaderLayout kNewerHeader{120, 144};
constexpr HeaderLayout kOlderHeader{80, 104};

// Sums of 20-bit fields folded to the 16-bit checksum.
std::uint32_t Fold(std::uint32_t sum) {
  // The first pass can carry out of 16 bits again, so a second adds that carry: 0x2FFFF becomes
  // 0x10001, then 2. Twelve 20-bit fields sum to less than 2^24, so the 0xFF mask loses nothing.
  for (int i = 0; i < 2; ++i) sum = (sum & 0xFFFF) + ((sum >> 16) & 0xFF);
  return sum;
}

std::uint32_t Field20(BitImage& image, int i) { return std::uint32_t(image.Range(20 * i, 20 * i + 19).Get()); }

// Has one value for each six-bit code, so the 0x3F mask in Unpack keeps the index inside the
// table.
constexpr double kLogVCTable[64] = {
    -48.0, -47.1, -46.2, -45.4, -44.6, -44.0, -43.3, -42.7, -42.1, -41.1, -40.2, -39.4, -38.6, -37.9, -37.3, -36.7,
    -36.1, -35.1, -34.2, -33.4, -32.6, -31.9, -31.3, -30.7, -30.1, -29.1, -28.2, -27.3, -26.6, -25.9, -25.2, -24.6,
    -24.1, -23.1, -22.1, -21.3, -20.6, -19.9, -19.2, -18.6, -18.1, -17.0, -16.1, -15.3, -14.5, -13.8, -13.2, -12.6,
    -12.0, -11.0, -10.1, -9.3,  -8.5,  -7.8,  -7.2,  -6.6,  -6.0,  -5.0,  -4.1,  -3.3,  -2.5,  -1.8,  -1.2,  0.0};

// One entry's fields from its packed word.
struct LogFields {
  LONG time, battery, memory, leq, ec, streaming;
  double vc;
};
// Takes the word as DecodeLogPages packs it. The newer word has 13 data bits below the fields of
// the first half, the older one 10, which is why the upper shifts differ; the low ten bits are
// laid out alike in both.
LogFields Unpack(std::uint32_t word, bool newer) {
  LogFields f{};
  f.time = LONG((word >> (newer ? 23 : 22)) & 0xFF);
  f.battery = LONG((word >> (newer ? 19 : 18)) & 0xF);
  f.memory = newer ? LONG((word >> 10) & 7) : LONG((word >> 16) & 3);
  f.vc = kLogVCTable[(word >> (newer ? 13 : 10)) & 0x3F];
  // Steps of 3 from 55, so code 15 gives 100.
  f.leq = LONG(55 + 3 * (word & 0xF));
  f.ec = LONG((word >> 4) & 0xF);
  f.streaming = LONG((word >> 8) & 3);
  return f;
}

HRESULT MakeEntry(const LogFields& f, IDataLog* log) {
  com::ComPtr<IDataLogEntry3> entry;
  HRESULT hr = CoCreateInstance(CLSID_DataLogEntry, nullptr, CLSCTX_INPROC_SERVER, IID_IDataLogEntry3, entry.OutVoid());
  if (FAILED(hr)) return hr;
  if (!entry) return E_POINTER;
  entry->put_TimeStamp(f.time);
  entry->put_LogBattLevel(f.battery);
  entry->put_LogMemory(INT(f.memory));
  entry->put_LogVC(f.vc);
  entry->put_LogLEQ(f.leq);
  entry->put_LogEC(f.ec);
  entry->put_LogStreaming(INT(f.streaming));
  return log->Add(entry.Get());
}

}  // namespace

// Expects count pages of 32 bytes and room in words for six entries per page. A page with a bad
// checksum sets *corrupted and is left out whole, while the others are still decoded. For kind 1
// the format depends on swInterfaceVersion_, so ReadLog stores the version before calling this.
HRESULT CPal::DecodeLogPages(const uint8_t* pages, int count, uint32_t* words, int* wordCount,
                             VARIANT_BOOL* corrupted) const {
  const bool newer = kind_ == 13 || kind_ == 14 || (kind_ == 1 && swInterfaceVersion_ > 0);
  // The presence bit closes B: it is not part of the entry's data.
  const int presentBit = newer ? 13 : 10;
  int c = 0;
  *corrupted = VARIANT_FALSE;
  BitImage image;
  for (int p = 0; p < count; ++p) {
    image.FromBytes(pages + 32 * p, 32);
    std::uint32_t sum = 0;
    for (int i = 0; i < 2 * kEntriesPerPage; ++i) sum += Field20(image, i);
    if (Fold(sum) != std::uint32_t(image.Range(240, 255).Get())) {
      *corrupted = VARIANT_TRUE;
      continue;
    }
    for (int k = 0; k < kEntriesPerPage; ++k) {
      const std::uint32_t a = Field20(image, 2 * k), b = Field20(image, 2 * k + 1);
      // Empty slots are skipped, so the words come out dense and an index in them need not match a
      // slot on a page.
      if (!((b >> presentBit) & 1)) continue;
      const std::uint32_t data = b & ((1u << presentBit) - 1);
      // The newer format leaves out bits 6 and 7 of a, since its memory field lies in b; the older
      // one keeps a whole, with the memory field in those two bits.
      words[c++] = newer ? ((((a >> 8) & 0xFFF) << 6 | (a & 0x3F)) << 13) | data : (a << 10) | data;
    }
  }
  *wordCount = c;
  return S_OK;
}

// Reads the version, then the header, then logLength_ ring pages ending at the write position, and
// builds the collection from them. The max argument is not used. *log is set only on success, and
// the caller then owns the reference.
HRESULT CPal::ReadLog(IProgrammer2* programmer, EarConstants ear, LONG /*max*/, LONG* memoryCount, LONG* actual,
                      VARIANT_BOOL* corrupted, IDataLog** log) {
  if (!HasDataLog(kind_)) return PalRaiseMessage(kUnsupportedMessage, kPalDeviceError);
  if (!memoryCount || !actual || !corrupted || !log) return E_POINTER;
  DeviceRequestFrame frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (FAILED(hr)) return hr;
  LONG version = 0;
  // The version decides the format; without it the pages cannot be read.
  if (FAILED(hr = pal::ReadSWIntVersion(programmer, ear, &version))) return hr;
  swInterfaceVersion_ = int(version);
  const bool newer = kind_ == 13 || kind_ == 14 || (kind_ == 1 && version > 0);
  // Chosen apart from the layout: kind 13 uses the newer positions with four words.
  const int headerWords = (kind_ == 1 && version > 0) || kind_ == 14 ? 6 : 4;
  const HeaderLayout layout = newer ? kNewerHeader : kOlderHeader;

  if (FAILED(hr = frame.Add(device::kRawFrame, 0, device::kLogAccess)) ||
      FAILED(hr = frame.Write(device::kRawTransfer)))
    return hr;
  const DevicePage blank{};
  DevicePage header{};
  if (FAILED(hr = frame.Clear()) || FAILED(hr = frame.Add(device::kWritePage, LogPage(kHeaderPage), blank)) ||
      FAILED(hr = frame.Read(std::span<DevicePage>(&header, 1))))
    return hr;
  BitImage image;
  image.FromBytes(header.data(), int(header.size()));
  std::array<LONG, kHeaderWords> words{};
  std::uint32_t sum = 0;
  for (int i = 0; i < headerWords; ++i) sum += words[std::size_t(i)] = LONG(Field20(image, i));
  const int position = image.Range(layout.positionFirst, layout.positionFirst + 19).Get();
  // A header that fails its checksum, or points outside the ring, says
  // nothing about where the entries are: no ring page is read from it.
  if (Fold(sum) != std::uint32_t(image.Range(layout.checksumFirst, layout.checksumFirst + 15).Get()) ||
      position >= kRingPages * kEntriesPerPage) {
    // Clears the caller's words so that a rejected header leaves no stale counts behind.
    std::fill_n(memoryCount, headerWords, 0);
    return PalRaiseMessage(kCorruptLogMessage, kPalDeviceError);
  }

  const int remainder = position % kEntriesPerPage;
  // Position 13 is slot 1 of page 1845.
  int page = position / kEntriesPerPage + kFirstRingPage;
  // Steps back so that the pages are read oldest first and end with the one being written. With a
  // length of 3 and position 7, page 1844 goes back over 1843 to 1967, and the read order is 1967,
  // 1843, 1844.
  for (LONG i = 1; i < logLength_; ++i) page = page == kFirstRingPage ? kLastRingPage : page - 1;
  if (FAILED(hr = frame.Clear())) return hr;
  for (LONG i = 0; i < logLength_; ++i) {
    if (FAILED(hr = frame.Add(device::kWritePage, LogPage(page), blank))) return hr;
    page = page == kLastRingPage ? kFirstRingPage : page + 1;
  }
  // pages.front() below needs at least one page; SetLogLength refuses lengths under 1.
  std::vector<DevicePage> pages(static_cast<std::size_t>(logLength_));
  if (FAILED(hr = frame.Read(pages))) return hr;
  std::vector<std::uint32_t> entries(pages.size() * kEntriesPerPage);
  int c = 0;
  VARIANT_BOOL spoilt = VARIANT_FALSE;
  DecodeLogPages(pages.front().data(), int(pages.size()), entries.data(), &c, &spoilt);

  com::ComPtr<IDataLog> collection;
  if (FAILED(hr = CoCreateInstance(CLSID_DataLog, nullptr, CLSCTX_INPROC_SERVER, IID_IDataLog, collection.OutVoid())))
    return hr;
  if (!collection) return E_POINTER;
  // The newest page holds entries up to the write position; its later slots
  // are what is left of the previous round.
  const int n = c % kEntriesPerPage;
  const int last = n != 0 ? n : kEntriesPerPage;
  for (int o = 0; o < c; ++o) {
    // The first test takes the entries before the newest page, the second those on it up to and
    // including the write slot. With two full pages and remainder 1, entries 0 to 5 pass the first
    // test and 6 and 7 the second; 8 to 11 are left out as older.
    const bool taken = (o < c - last && c > kEntriesPerPage) || (o >= c - kEntriesPerPage && remainder >= o % 6);
    if (taken && FAILED(hr = MakeEntry(Unpack(entries[std::size_t(o)], newer), collection.Get()))) return hr;
  }
  std::copy_n(words.begin(), headerWords, memoryCount);
  *actual = kHeaderWords;
  *corrupted = spoilt;
  *log = collection.Detach();
  return S_OK;
}

HRESULT CPal::ReadLogSafe(IProgrammer2* programmer, EarConstants ear, LONG max, SAFEARRAY** data,
                          VARIANT_BOOL* corrupted, IDataLog** log) {
  // The array is zeroed and has at least six elements, so after a four-word header the last two
  // read as zero.
  return ReadIntoArray<LONG>(data, VT_I4, max, kHeaderWords, [&](LONG* words, LONG* actual) {
    return ReadLog(programmer, ear, max, words, actual, corrupted, log);
  });
}

// Clears the hold bit, waits, blanks the log pages, sends the end command and then puts the bit
// back as it was. The call blocks for the seven-second wait, which also runs when the first step
// failed.
HRESULT CPal::ResetLog(IProgrammer2* programmer, EarConstants ear) {
  if (!HasDataLog(kind_)) return PalRaiseMessage(kUnsupportedMessage, kPalDeviceError);
  HRESULT hr = HoldPageBit0(programmer, ear, 0);
  Clock().Sleep(kResetSettleMs);
  if (FAILED(hr)) return hr;
  DeviceRequestFrame frame;
  if (FAILED(hr = frame.Open(programmer, ear)) || FAILED(hr = frame.Add(device::kRawFrame, 0, device::kLogAccess)) ||
      FAILED(hr = frame.Write(device::kRawTransfer)) || FAILED(hr = frame.Clear()))
    return hr;
  const DevicePage zeros{};
  // Starts at the header page, so the write position is cleared along with the 125 ring pages. The
  // frames are queued here and sent together by the Write after the loop.
  for (int page = kHeaderPage; page <= kLastRingPage; ++page) {
    const std::array<BYTE, 35> clear = device::RawPageFrame(device::kRawClearLogPage, std::uint16_t(page), zeros);
    if (FAILED(hr = frame.Add(device::kRawFrame, 0, clear))) return hr;
  }
  if (FAILED(hr = frame.Write(device::kRawTransfer))) return hr;
  if (FAILED(hr = frame.Clear()) || FAILED(hr = frame.Add(device::kCommand, device::kLogResetEnd)) ||
      FAILED(hr = frame.Write()))
    return hr;
  return HoldPageBit0(programmer, ear, 1);
}

// Counts pages, not entries: the limit of 125 covers the whole ring, up to 750 entries.
HRESULT CPal::SetLogLength(LONG length) {
  if (length < 1 || length > kRingPages) return PalRaiseMessage(kLogLengthMessage, kPalDeviceError);
  logLength_ = length;
  return S_OK;
}

HRESULT CPal::GetLogLength(LONG* length) {
  if (!length) return E_POINTER;
  *length = logLength_;
  return S_OK;
}

// Reads the whole page, changes one bit and writes the page back, so the other settings survive.
// Flag 0 remembers the bit in saved and clears it; another flag sets it again only if it was set
// before. Calls must come in pairs: a second call with flag 0 would remember the cleared bit, and
// the restore would then leave it off.
HRESULT CPal::HoldPageBit(IProgrammer2* programmer, EarConstants ear, int flag, int bit, int& saved) {
  const LONG subAddress = kind_ == 14 ? device::kConfigurationPageKind14 : device::kConfigurationPage;
  DevicePage page{};
  HRESULT hr = ReadDevicePage(programmer, ear, subAddress, &page);
  if (FAILED(hr)) return hr;
  BitImage image;
  image.FromBytes(page.data(), int(page.size()));
  if (flag == 0) {
    saved = image.Cell(bit);
    image.Cell(bit) = 0;
  } else if (saved == 1) {
    image.Cell(bit) = 1;
  }
  image.ToBytes(page.data(), int(page.size()));
  return SendDeviceRequest(programmer, ear, device::kWritePage, subAddress, page);
}

HRESULT CPal::HoldPageBit0(IProgrammer2* programmer, EarConstants ear, int flag) {
  return HoldPageBit(programmer, ear, flag, 0, savedConfigBitA_);
}

// Has its own saved field, so this hold and that of bit 0 can overlap without losing either value.
HRESULT CPal::HoldPageBit83(IProgrammer2* programmer, EarConstants ear, int flag) {
  return HoldPageBit(programmer, ear, flag, 83, savedConfigBitB_);
}

}  // namespace pal
