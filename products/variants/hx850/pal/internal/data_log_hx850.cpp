// The data log: reading its pages into a data-log collection, clearing it
// with logging held off, the number of pages read, and the holds of the
// configuration block's bits.
#include <vector>

#include "../log_pages_hx850.h"
#include "../pal_object_hx850.h"
#include "com/activation.h"
#include "device_arrays.h"
#include "device_frame_hx850.h"
#include "pal_messages.h"
#include "qel/typelib.h"

namespace hx850 {

using internal::Block;
using internal::DeviceFrameHx850;

namespace {

// Raised with kPalDeviceError: 60 when the hybrid has no log, 58 when the log's counters or header
// cannot be used, 63 when a log length is out of range.
constexpr int kNotSupportedMessage = 60;
constexpr int kBadLogMessage = 58;
constexpr int kLogLengthMessage = 63;
constexpr DWORD kAnyContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

constexpr int kRingFirstPage = 944;
// The page log is this header page followed directly by its 125 data pages, 1843 to 1967. ResetLog
// relies on the two being adjacent and clears them in one run.
constexpr int kHeaderPage = 1842;
constexpr int kPagesFirst = 1843;
constexpr int kPagesCount = 125;
// Past this the write counter points outside the ring.
constexpr std::uint32_t kWriteCounterLimit = kPagesCount * kLogSlotsHx850;
constexpr CommandWord kConfigRead{248, 436};
constexpr CommandWord kConfigWrite{56, 436};

// Indexed by a six-bit field, so the 64 entries cover every value the mask 0x3F can give.
constexpr double kLogVcTable[64] = {
    -48.0, -47.1, -46.2, -45.4, -44.6, -44.0, -43.3, -42.7, -42.1, -41.1, -40.2, -39.4, -38.6, -37.9, -37.3, -36.7,
    -36.1, -35.1, -34.2, -33.4, -32.6, -31.9, -31.3, -30.7, -30.1, -29.1, -28.2, -27.3, -26.6, -25.9, -25.2, -24.6,
    -24.1, -23.1, -22.1, -21.3, -20.6, -19.9, -19.2, -18.6, -18.1, -17.0, -16.1, -15.3, -14.5, -13.8, -13.2, -12.6,
    -12.0, -11.0, -10.1, -9.3,  -8.5,  -7.8,  -7.2,  -6.6,  -6.0,  -5.0,  -4.1,  -3.3,  -2.5,  -1.8,  -1.2,  0.0};

// Hybrid 35 keeps the page log with a header, hybrid 33 the plain ring; the methods below choose
// between them by the same test for hybrid 35.
bool HasLog(int hybrid) { return hybrid == kHybrid33 || hybrid == kHybrid35; }

// Unpacks one log word into a new entry and adds it only when every field was taken. In the ring,
// 0x4C25 means time stamp 1, battery level 0, memory 3, volume index 2 (-46.2) and level code 5,
// which is 55 + 3 * 5 = 70.
HRESULT AddEntry(IDataLog* log, std::uint32_t x, bool pageLog) {
  com::ComPtr<IDataLogEntry2> entry;
  HRESULT hr = CoCreateInstance(CLSID_DataLogEntry, nullptr, kAnyContext, IID_IDataLogEntry2, entry.OutVoid());
  if (FAILED(hr)) return hr;
  if (!entry) return E_POINTER;
  const int s = pageLog ? 4 : 0;  // the page log's fields sit four bits higher
  if (FAILED(hr = entry->put_TimeStamp(LONG(pageLog ? (x >> 20) & 0xFF : (x >> 14) & 0x3F)))) return hr;
  if (FAILED(hr = entry->put_LogBattLevel(LONG(pageLog ? (x >> 16) & 0xF : (x >> 12) & 3)))) return hr;
  if (FAILED(hr = entry->put_LogMemory(INT((x >> (10 + s)) & 3)))) return hr;
  if (FAILED(hr = entry->put_LogVC(kLogVcTable[(x >> (4 + s)) & 0x3F]))) return hr;
  if (FAILED(hr = entry->put_LogLEQ(LONG(55 + 3 * (x & 0xF))))) return hr;
  if (pageLog && FAILED(hr = entry->put_LogEC(LONG((x >> 4) & 0xF)))) return hr;
  return log->Add(entry.Get());
}

}  // namespace

// The words buffer needs room for kRingLogEntriesHx850 values and counters for kLogCountersHx850.
// The counters are filled unless they are themselves bad, even when the call then fails; the
// words, count and corrupted flag are set only on success.
HRESULT CPalHx850::ParseLogRing(const std::uint8_t* pages, LONG* words, LONG* count, VARIANT_BOOL* corrupted,
                                LONG* counters) const {
  std::uint32_t w[kRingLogEntriesHx850], c[kLogCountersHx850];
  int n = 0;
  bool spoilt = false;
  const RingLogResultHx850 result = DecodeLogRingHx850(pages, w, &n, &spoilt, c);
  if (result != RingLogResultHx850::kBadCounters)
    for (int k = 0; k < kLogCountersHx850; ++k) counters[k] = LONG(c[k]);
  if (result != RingLogResultHx850::kOk) return pal::PalRaiseMessage(kBadLogMessage, pal::kPalDeviceError);
  for (int i = 0; i < n; ++i) words[i] = LONG(w[i]);
  *count = n;
  *corrupted = spoilt ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Needs room in words for pageCount * kLogSlotsHx850 values. Damage is reported through corrupted
// alone, as the result is S_OK either way.
HRESULT CPalHx850::ParseLogPages(const std::uint8_t* pages, int pageCount, LONG* words, LONG* count,
                                 VARIANT_BOOL* corrupted) const {
  std::vector<std::uint32_t> w(std::size_t(pageCount) * kLogSlotsHx850);
  int n = 0;
  bool spoilt = false;
  DecodeLogPagesHx850(pages, pageCount, w.data(), &n, &spoilt);
  for (int i = 0; i < n; ++i) words[i] = LONG(w[std::size_t(i)]);
  *count = n;
  *corrupted = spoilt ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Reads the raw pages in one exchange, decodes them into words and builds the collection.
// memoryCount must have room for kLogCountersHx850 values and may be written even when the call
// fails, while actual, corrupted and log are set only at the end, so a failure part way leaves no
// half-filled collection with the caller.
HRESULT CPalHx850::ReadLog(IProgrammer2* programmer, EarConstants ear, LONG, LONG* memoryCount, LONG* actual,
                           VARIANT_BOOL* corrupted, IDataLog** log) {
  if (!memoryCount || !actual || !corrupted || !log) return E_POINTER;
  if (!HasLog(hybrid_)) return pal::PalRaiseMessage(kNotSupportedMessage, pal::kPalDeviceError);
  const bool pageLog = hybrid_ == kHybrid35;
  DeviceFrameHx850 frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (FAILED(hr)) return hr;

  std::vector<int> addresses;
  LONG counters[kLogCountersHx850] = {};
  int slot = 0;
  if (pageLog) {
    pal::BitImage header;
    if (FAILED(hr = frame.AddRead(CommandWord{228, kHeaderPage})) || FAILED(hr = frame.ReadEx(kCommandMemoryNumber)) ||
        FAILED(hr = frame.CommandAnswer(1, &header)))
      return hr;
    std::uint32_t c[kLogCountersHx850];
    // The counters are 20-bit fields packed from bit 0, so counter 1 lies in bits 20 to 39.
    for (int k = 0; k < kLogCountersHx850; ++k) c[k] = std::uint32_t(header.Range(20 * k, 20 * k + 19).Get());
    const std::uint32_t w = std::uint32_t(header.Range(104, 123).Get());
    // A spoilt header would send the ring read anywhere: refuse it first.
    if (LogChecksumHx850(c, kLogCountersHx850) != std::uint32_t(header.Range(80, 95).Get()) ||
        w >= kWriteCounterLimit) {
      for (int k = 0; k < kLogCountersHx850; ++k) memoryCount[k] = 0;
      return pal::PalRaiseMessage(kBadLogMessage, pal::kPalDeviceError);
    }
    for (int k = 0; k < kLogCountersHx850; ++k) counters[k] = LONG(c[k]);
    slot = int(w % kLogSlotsHx850);
    const int current = int(w / kLogSlotsHx850);
    const int length = int(logLength_);
    // The window ends at the page being written and starts length - 1 pages earlier. The remainder
    // of a negative number is negative in C++, hence the second step: page 2 with length 5 gives
    // -2, then 123, so the pages read are 123, 124, 0, 1 and 2, oldest first.
    const int first = ((current - (length - 1)) % kPagesCount + kPagesCount) % kPagesCount;
    for (int i = 0; i < length; ++i) addresses.push_back(kPagesFirst + (first + i) % kPagesCount);
    // Drops the header's commands, so that the answers to the page reads are counted from the
    // start again.
    if (FAILED(hr = frame.Clear())) return hr;
  } else {
    for (int i = 0; i < kRingLogPagesHx850; ++i) addresses.push_back(kRingFirstPage + i);
  }

  for (int a : addresses)
    if (FAILED(hr = frame.AddRead(CommandWord{228, a}))) return hr;
  if (FAILED(hr = frame.ReadEx(kCommandMemoryNumber))) return hr;
  std::vector<std::uint8_t> pages(addresses.size() * kLogPageBytesHx850);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    Block b{};
    // A read takes two places, its command and the fetch that brings the answer, so the answers
    // sit at 1, 3, 5 and so on.
    if (FAILED(hr = frame.CommandAnswer(LONG(2 * i + 1), &b))) return hr;
    std::copy(b.begin(), b.end(), pages.begin() + std::ptrdiff_t(i * kLogPageBytesHx850));
  }

  std::vector<LONG> words(pageLog ? addresses.size() * kLogSlotsHx850 : kRingLogEntriesHx850);
  LONG n = 0;
  VARIANT_BOOL spoilt = VARIANT_FALSE;
  if (pageLog) {
    ParseLogPages(pages.data(), int(addresses.size()), words.data(), &n, &spoilt);
  } else if (FAILED(hr = ParseLogRing(pages.data(), words.data(), &n, &spoilt, memoryCount))) {
    return hr;
  }

  com::ComPtr<IDataLog> collection;
  if (FAILED(hr = CoCreateInstance(CLSID_DataLog, nullptr, kAnyContext, IID_IDataLog, collection.OutVoid()))) return hr;
  if (!collection) return E_POINTER;
  for (LONG k = 0; k < n; ++k) {
    const std::uint32_t x = std::uint32_t(words[std::size_t(k)]);
    // A ring word with volume index 0 is skipped as an empty entry. For the page log the position
    // in the window and the write slot go into the decision too.
    const bool taken = pageLog ? LogWordTakenHx850(int(k), int(n), slot) : ((x >> 4) & 0x3F) != 0;
    if (taken && FAILED(hr = AddEntry(collection.Get(), x, pageLog))) return hr;
  }
  // The page log's counters were held back until here; the ring's were already put in place by
  // ParseLogRing.
  if (pageLog)
    for (int k = 0; k < kLogCountersHx850; ++k) memoryCount[k] = counters[k];
  *actual = kLogCountersHx850;
  *corrupted = spoilt;
  *log = collection.Detach();
  return S_OK;
}

// Runs ReadLog into an array of its own and hands it over only after success, so a failed read
// gives the caller no array.
HRESULT CPalHx850::ReadLogSafe(IProgrammer2* programmer, EarConstants ear, LONG max, SAFEARRAY** data,
                               VARIANT_BOOL* corrupted, IDataLog** log) {
  if (const HRESULT hr = pal::OutArray::Check(data); FAILED(hr)) return hr;
  pal::OutArray out(VT_I4, max, kLogCountersHx850);
  if (FAILED(out.Status())) return out.Status();
  LONG actual = 0;
  const HRESULT hr = ReadLog(programmer, ear, max, out.Data<LONG>(), &actual, corrupted, log);
  if (FAILED(hr)) return hr;
  return out.Hand(data, actual);
}

HRESULT CPalHx850::SetLogLength(LONG length) {
  // A window longer than the 125 pages would wrap round and read the same page twice.
  if (length < 1 || length > kPagesCount) return pal::PalRaiseMessage(kLogLengthMessage, pal::kPalDeviceError);
  logLength_ = length;
  return S_OK;
}

HRESULT CPalHx850::GetLogLength(LONG* length) {
  if (!length) return E_POINTER;
  *length = logLength_;
  return S_OK;
}

// Reads the whole configuration block, changes one bit and writes it back, so the other bits keep
// their values. With restore 0 the bit is saved and cleared; otherwise it is set again only if the
// saved value was 1. Holding twice in a row saves the already cleared 0, and the later restore
// then leaves the bit off.
HRESULT CPalHx850::HoldConfigBit(IProgrammer2* programmer, EarConstants ear, LONG restore, int bit, int* saved) {
  DeviceFrameHx850 frame;
  HRESULT hr = frame.Open(programmer, ear);
  pal::BitImage image;
  if (FAILED(hr) || FAILED(hr = frame.AddRead(kConfigRead)) || FAILED(hr = frame.ReadEx(kCommandMemoryNumber)) ||
      FAILED(hr = frame.CommandAnswer(1, &image)))
    return hr;
  if (restore == 0) {
    *saved = image.Cell(bit);
    image.Cell(bit) = 0;
  } else if (*saved == 1) {
    image.Cell(bit) = 1;
  }
  // The read command has to leave the frame before the write is added, or it would be sent again
  // with it.
  if (FAILED(hr = frame.Clear()) || FAILED(hr = frame.Add(kConfigWrite, internal::ToBlock(image)))) return hr;
  return frame.Write(kCommandMemoryNumber);
}

HRESULT CPalHx850::HoldConfigBit0(IProgrammer2* programmer, EarConstants ear, LONG restore) {
  return HoldConfigBit(programmer, ear, restore, 0, &savedBit0_);
}

// Has its own saved value, so this hold and the one on bit 0 can overlap without losing either.
HRESULT CPalHx850::HoldConfigBit83(IProgrammer2* programmer, EarConstants ear, LONG restore) {
  return HoldConfigBit(programmer, ear, restore, 83, &savedBit83_);
}

// Holds logging off, clears the pages, restores logging and then restarts the log with commands
// that depend on the algorithm version. Logging is held first so that the device does not write
// entries into pages being cleared.
HRESULT CPalHx850::ResetLog(IProgrammer2* programmer, EarConstants ear) {
  if (!HasLog(hybrid_)) return pal::PalRaiseMessage(kNotSupportedMessage, pal::kPalDeviceError);
  const bool pageLog = hybrid_ == kHybrid35;
  HRESULT hr = HoldConfigBit0(programmer, ear, 0);
  if (pageLog) Pause(7000);
  if (FAILED(hr)) return hr;

  DeviceFrameHx850 frame;
  hr = frame.Open(programmer, ear);
  const int first = pageLog ? kHeaderPage : kRingFirstPage;
  // The page log needs 126 writes, the header and its 125 pages; the ring has no separate header.
  const int count = pageLog ? kPagesCount + 1 : kRingLogPagesHx850;
  for (int p = first; SUCCEEDED(hr) && p < first + count; ++p) hr = frame.Add(CommandWord{36, p}, Block{});
  if (SUCCEEDED(hr)) hr = frame.Write(kCommandMemoryNumber);
  // Logging comes back on whatever the clearing gave.
  HoldConfigBit0(programmer, ear, 1);
  if (FAILED(hr)) return hr;
  // The zeros matter because the result of the version read is not checked: if nothing is filled
  // in, 0.0 takes the longer path below.
  int major = 0, minor = 0;
  ReadAlgVersion(programmer, ear, &major, &minor);

  if (FAILED(hr = frame.Clear())) return hr;
  // A page log from version 1.7 on, 2.0 included, needs just one command. Version 1.6 and every
  // ring log go on to the two commands, the pause and the new Init.
  if (pageLog && (major > 1 || (major == 1 && minor >= 7))) {
    if (FAILED(hr = frame.Add(CommandWord{126, 1}))) return hr;
    return frame.Write(kCommandMemoryNumber);
  }
  if (FAILED(hr = frame.Add(CommandWord{122, 1, 1})) || FAILED(hr = frame.Add(CommandWord{114, 3}))) return hr;
  hr = frame.Write(kCommandMemoryNumber);
  // The pause comes before the result is looked at, so it also follows a failed write.
  Pause(3000);
  if (FAILED(hr)) return hr;
  com::ComPtr<IMemory> control;
  LONG timing = 0;
  // Init is called for its effect on the programmer; the control memory it returns is released
  // when the method ends.
  return programmer->Init(ear, control.Out(), &timing);
}

}  // namespace hx850
