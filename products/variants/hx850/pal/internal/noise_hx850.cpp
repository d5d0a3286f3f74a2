// Noise stimuli (band-limited noise at a level for a time, alone or in a
// sequence) and the feedback canceller's path estimate.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "../pal_object_hx850.h"
#include "com/errorinfo.h"
#include "device_arrays.h"
#include "device_frame_hx850.h"
#include "device_requests.h"
#include "keep_error_info.h"
#include "noise_band_filters.h"
#include "pal_messages.h"
#include "shared_section.h"

namespace hx850 {

using internal::Block;
using internal::DeviceFrameHx850;

namespace {

constexpr int kNotSupportedMessage = 60;
constexpr int kFeedbackPathMessage = 62;
constexpr int kBands = pal::kNoiseBands;
constexpr int kFeedbackBlocks = 4;
constexpr int kLargestExponent = 12;
constexpr CommandWord kFeedbackSelect{251, 3};
constexpr CommandWord kNoisePageWrite{56, 56};
constexpr CommandWord kStaticOff{123, 1, 0};
constexpr CommandWord kStaticOn{123, 1, 1};

bool HasNoise(int hybrid) { return hybrid == kHybrid33 || hybrid == kHybrid35; }

// The level code has 7 bits: -128 dB would wrap to the loudest code and
// anything above 0 dB to the softest.
HRESULT CheckStimulus(int band, int level) {
  if (band < 0 || band >= kBands || level < -127 || level > 0) return pal::kPalBadArgument;
  return S_OK;
}

// The table holds coefficients as multiples of 1/16384, so 16384 stands for 1.0. It supplies three
// sections; the fourth is switched off and fills up the second pair that WriteNoiseStimulus sends.
// Any sampleRateIndex other than 1 takes the first table.
void BandSections(int sampleRateIndex, int band, FilterSectionHx850* sections) {
  const auto& table = pal::kNoiseBandFilters[sampleRateIndex == 1 ? 1 : 0][band];
  for (int s = 0; s < 3; ++s) {
    const int* c = table[s];
    sections[s] = {1, c[0] / 16384.0, c[1] / 16384.0, c[2] / 16384.0, c[3] / 16384.0, c[4] / 16384.0};
  }
  sections[3] = {0, 1.0, 0, 0, 0, 0};
}

Block SectionPair(const FilterSectionHx850& a, const FilterSectionHx850& b) {
  pal::BitImage image;
  image.Cell(0) = a.Enabled ? 1 : 0;
  pal::EncodeBiquad(image, 1, internal::ToShared(a));
  image.Cell(81) = b.Enabled ? 1 : 0;
  pal::EncodeBiquad(image, 82, internal::ToShared(b));
  return internal::ToBlock(image);
}

}  // namespace

// The page read here is the base for the whole stimulus: the later steps change only the level and
// bits 245 to 247 and write the rest back as it was. The caller's page is filled only on success.
HRESULT CPalHx850::ReadNoisePage(IProgrammer2* programmer, EarConstants ear, std::uint8_t* page) const {
  // Absolute: the controller takes relative requests only inside memories 0-3.
  DeviceFrameHx850 frame;
  Block b{};
  HRESULT hr = frame.Open(programmer, ear);
  if (SUCCEEDED(hr)) hr = frame.AddAddressed(38, 112);
  if (SUCCEEDED(hr)) hr = frame.ReadEx(kRegisterMemoryNumber);
  if (SUCCEEDED(hr)) hr = frame.AddressedAnswer(0, &b);
  if (SUCCEEDED(hr)) std::copy(b.begin(), b.end(), page);
  return hr;
}

// The page and the filters go in ahead of kStaticOff; StopNoiseStimulus does the reverse and puts
// kStaticOn ahead of the page. sections must hold four entries, sent as two pairs.
HRESULT CPalHx850::WriteNoiseStimulus(IProgrammer2* programmer, EarConstants ear, const std::uint8_t* page,
                                      const FilterSectionHx850* sections) const {
  Block image{};
  std::copy_n(page, kPayloadBytes, image.begin());
  DeviceFrameHx850 frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (FAILED(hr) || FAILED(hr = frame.Add(kNoisePageWrite, image)) ||
      FAILED(hr = frame.Add(CommandWord{56, 152}, SectionPair(sections[0], sections[1]))) ||
      FAILED(hr = frame.Add(CommandWord{56, 168}, SectionPair(sections[2], sections[3]))) ||
      FAILED(hr = frame.Add(kStaticOff)))
    return hr;
  return frame.Write(kCommandMemoryNumber);
}

// Bits 245 to 247 are cleared in the caller's page as well, so the next StimulateOne of a sequence
// starts from the stopped state. The filters are left as they are.
HRESULT CPalHx850::StopNoiseStimulus(IProgrammer2* programmer, EarConstants ear, std::uint8_t* page) const {
  pal::BitImage image;
  image.FromBytes(page, kPayloadBytes);
  image.Range(245, 247).Set(0);
  image.ToBytes(page, kPayloadBytes);
  Block bytes{};
  std::copy_n(page, kPayloadBytes, bytes.begin());
  DeviceFrameHx850 frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (FAILED(hr) || FAILED(hr = frame.Add(kStaticOn)) || FAILED(hr = frame.Add(kNoisePageWrite, bytes))) return hr;
  return frame.Write(kCommandMemoryNumber);
}

HRESULT CPalHx850::StimulateOne(IProgrammer2* programmer, EarConstants ear, std::uint8_t* page, int band,
                                int level) const {
  pal::BitImage image;
  image.FromBytes(page, kPayloadBytes);
  // Level 0 gives code 127 and level -127 gives 0, the whole range of the seven bits. Neither band
  // nor level is tested here; callers run CheckStimulus first, because band also indexes the
  // filter table.
  image.Range(238, 244).Set(level + 127);
  image.Range(245, 247).Set(4);
  image.ToBytes(page, kPayloadBytes);
  FilterSectionHx850 sections[4];
  BandSections(state_.SampleRateIndex, band, sections);
  const HRESULT hr = WriteNoiseStimulus(programmer, ear, page, sections);
  if (FAILED(hr)) {
    // Part of the start may have reached the device: stop it all the same.
    pal::KeepErrorInfo keep;
    // The caller gets the start's error and not the result of this stop; keep guards its error
    // info meanwhile.
    StopNoiseStimulus(programmer, ear, page);
  }
  return hr;
}

HRESULT CPalHx850::StimulateNoise(IProgrammer2* programmer, EarConstants ear, int band, int level, int duration) {
  if (!HasNoise(hybrid_)) return pal::PalRaiseMessage(kNotSupportedMessage, pal::kPalDeviceError);
  if (HRESULT hr = CheckStimulus(band, level); FAILED(hr)) return hr;
  std::uint8_t page[kPayloadBytes];
  HRESULT hr = ReadNoisePage(programmer, ear, page);
  if (FAILED(hr) || FAILED(hr = StimulateOne(programmer, ear, page, band, level))) return hr;
  // The transfers themselves take the rest of the duration.
  const int lead = hybrid_ == kHybrid35 && state_.SampleRateIndex == 1 ? 110 : 160;
  // With a lead of 160, duration 500 pauses for 340. A duration below the lead skips the pause, as
  // the negative difference would turn into a huge DWORD.
  if (duration >= lead) Pause(DWORD(duration - lead));
  return StopNoiseStimulus(programmer, ear, page);
}

HRESULT CPalHx850::StimulateNoiseMultiple(IProgrammer2* programmer, EarConstants ear, LONG n, const int* bands,
                                          const int* levels, int duration) {
  if (!HasNoise(hybrid_)) return pal::PalRaiseMessage(kNotSupportedMessage, pal::kPalDeviceError);
  if (n > 0 && (!bands || !levels)) return E_POINTER;
  // All entries are checked before the first transfer, so a bad one in the middle cannot end a
  // sequence half played.
  for (LONG k = 0; k < n; ++k)
    if (HRESULT hr = CheckStimulus(bands[k], levels[k]); FAILED(hr)) return hr;
  std::uint8_t page[kPayloadBytes];
  HRESULT hr = ReadNoisePage(programmer, ear, page);
  if (FAILED(hr)) return hr;
  const int lead = hybrid_ == kHybrid35 ? 80 : 160;
  for (LONG k = 0; k < n; ++k) {
    // A burst that could not start is passed over.
    if (FAILED(hr = StimulateOne(programmer, ear, page, bands[k], levels[k]))) continue;
    if (duration >= lead) Pause(DWORD(duration - lead));
    // A failed stop ends the sequence, while a failed start only skips its burst; hr at the end is
    // therefore that of the last burst tried.
    if (FAILED(hr = StopNoiseStimulus(programmer, ear, page))) return hr;
    Pause(1000);
  }
  return hr;
}

HRESULT CPalHx850::StimulateNoiseMultipleSafe(IProgrammer2* programmer, EarConstants ear, SAFEARRAY** bands,
                                              SAFEARRAY** levels, int duration, LONG n) {
  // Null pointers, like arrays found not present below, mean nothing to play and give success.
  if (!bands || !levels) return S_OK;
  bool present = false;
  HRESULT hr = pal::CheckInArrays({*bands, *levels}, &n, 0, &present);
  if (FAILED(hr) || !present) return hr;
  std::vector<int> b, l;
  if (FAILED(hr = pal::CopyInArray(*bands, n, &b)) || FAILED(hr = pal::CopyInArray(*levels, n, &l))) return hr;
  return StimulateNoiseMultiple(programmer, ear, n, b.data(), l.data(), duration);
}

// Reads the blocks from first to 3 and drops the answers, only to move the device's block counter
// on. After a last sequence number of 2, two more reads complete the round of four; 0 reads all
// four.
HRESULT CPalHx850::FlushFeedbackPathBlocks(IProgrammer2* programmer, EarConstants ear, int first) const {
  if (first > kFeedbackBlocks - 1) return S_OK;  // nothing left to read
  DeviceFrameHx850 frame;
  HRESULT hr = frame.Open(programmer, ear);
  for (int i = std::max(first, 0); SUCCEEDED(hr) && i < kFeedbackBlocks; ++i) hr = frame.AddRead(kFeedbackSelect);
  if (SUCCEEDED(hr)) hr = frame.ReadEx(kCommandMemoryNumber);
  return hr;
}

// Fills path with delay - 1 zeros and then 4 blocks of 10 values, so it needs room for max(delay -
// 1, 0) + 40 entries. actual is set only on success; after a failure path may be partly filled.
HRESULT CPalHx850::ReadFBPath(IProgrammer2* programmer, EarConstants ear, int delay, LONG, LONG* path, LONG* actual) {
  if (!path || !actual) return E_POINTER;
  if (!HasNoise(hybrid_)) return pal::PalRaiseMessage(kNotSupportedMessage, pal::kPalDeviceError);
  DeviceFrameHx850 frame;
  HRESULT hr = frame.Open(programmer, ear);
  for (int i = 0; SUCCEEDED(hr) && i < kFeedbackBlocks; ++i) hr = frame.AddRead(kFeedbackSelect);
  if (FAILED(hr)) return hr;
  bool good = SUCCEEDED(frame.ReadEx(kCommandMemoryNumber));
  const bool answered = good;
  int lastSequence = 0;  // no answer: every block is read again
  LONG n = 0;
  int s = 0;
  for (int i = 0; answered && i < kFeedbackBlocks; ++i) {
    pal::BitImage block;
    if (FAILED(hr = frame.CommandAnswer(2 * i + 1, &block))) return hr;
    if (i == 0) {
      for (int z = 1; z < delay; ++z) path[n++] = 0;
      // Only the first block's exponent is read; it scales the values of all four blocks.
      s = block.Range(200, 219).Get();
      // Outside 0..12 the values would be shifted by nonsense: a failed read.
      if (s > kLargestExponent) good = false;
    }
    for (int j = 0; good && j < 10; ++j) {
      const std::int64_t c = block.Range(20 * j, 20 * j + 19).Get();
      // Codes above 0x80000 are negative: 0xFFFFF gives -1. The factor is 4096 for s = 0 and 1 for
      // s = 12. Code 0x80000 with s = 0 gives 2^31, one more than a LONG holds, hence the 64-bit
      // arithmetic and the limit.
      const std::int64_t v = (c <= 0x80000 ? c : -((c ^ 0xFFFFF) + 1)) * (std::int64_t(1) << (kLargestExponent - s));
      path[n++] = LONG(std::min<std::int64_t>(v, std::numeric_limits<LONG>::max()));
    }
    // Blocks must be numbered 1 to 4 in turn. After a mismatch no more values are stored, but the
    // loop goes on, so that lastSequence ends with the last block's number, from which the flush
    // starts.
    lastSequence = block.Range(220, 239).Get();
    if (lastSequence != i + 1) good = false;
  }
  if (!good) {
    // Bring the device's block counter back to the first block.
    {
      pal::KeepErrorInfo keep;
      FlushFeedbackPathBlocks(programmer, ear, lastSequence);
    }
    // keep ends with the inner block, before this call sets the error the caller is to see.
    return pal::PalRaiseMessage(kFeedbackPathMessage, pal::kPalDeviceError);
  }
  *actual = n;
  return S_OK;
}

HRESULT CPalHx850::ReadFBPathSafe(IProgrammer2* programmer, EarConstants ear, int delay, LONG max, SAFEARRAY** path) {
  if (const HRESULT hr = pal::OutArray::Check(path); FAILED(hr)) return hr;
  // For delay 5 this is 4 + 40 = 44 values, the most ReadFBPath writes. The array reaches the
  // caller only after a successful read.
  pal::OutArray out(VT_I4, max, std::max(delay - 1, 0) + 40);
  if (FAILED(out.Status())) return out.Status();
  LONG count = 0;
  const HRESULT hr = ReadFBPath(programmer, ear, delay, max, out.Data<LONG>(), &count);
  if (FAILED(hr)) return hr;
  return out.Hand(path, count);
}

}  // namespace hx850
