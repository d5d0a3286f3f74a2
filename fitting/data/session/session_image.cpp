/*
 * Turns the session structs into stored bytes and back, and carries the two older layouts into the
 * current image. One walk function per layout names the fields in stored order, and both Writer
 * and Reader run through it, so encoding and decoding cannot drift apart. The static assertions
 * tie the structs to the stored sizes and offsets; the walks rely on this because they keep only a
 * running position. The public functions pick a struct and its walk for Encode or Decode. Lengths
 * are not checked when decoding: a short input simply ends in zeros.
 */
#include "session_image.h"

#include <type_traits>

namespace fitting {

namespace sl = session_layout;

// The structs mirror the stored layouts field for field, with no padding.
static_assert(std::is_standard_layout_v<TSessionImage>);
// The size also matters to Encode, which allocates sizeof(T) bytes: padding would make the buffer
// larger than the fields walked.
static_assert(sizeof(TSessionImage) == sl::kImageSize);
static_assert(offsetof(TSessionImage, Audiogram) == sl::kAudiogram && sizeof(TSessionImage::Audiogram) == 176);
static_assert(offsetof(TSessionImage, DeviceCodes) == sl::kDeviceCodes && sizeof(TSessionImage::DeviceCodes) == 40);
static_assert(offsetof(TSessionImage, UclValue) == sl::kUclValue && sizeof(TSessionImage::UclValue) == 8);
static_assert(offsetof(TSessionImage, Binaural) == sl::kBinaural);
static_assert(offsetof(TSessionImage, ClientFlags) == sl::kClientFlags);
static_assert(offsetof(TSessionImage, Version) == sl::kVersion);
static_assert(offsetof(TSessionImage, MemoryParams) == sl::kMemoryParams &&
              sizeof(TSessionImage::MemoryParams) == 25664);
static_assert(offsetof(TSessionImage, ExtraAudiometry) == sl::kExtraAudiometry &&
              sizeof(TSessionImage::ExtraAudiometry) == 352);
static_assert(offsetof(TSessionImage, CarriedBlock) == sl::kCarriedBlock && sizeof(TSessionImage::CarriedBlock) == 848);
static_assert(offsetof(TSessionImage, Reserved27096) == 27096 && sizeof(TSessionImage::Reserved27096) == 9632);
static_assert(offsetof(TSessionImage, SideDeviceInfo) == sl::kSideDeviceInfo &&
              sizeof(TSessionImage::SideDeviceInfo) == 240);
static_assert(offsetof(TSessionImage, Reserved36968) == 36968 && sizeof(TSessionImage::Reserved36968) == 176);

static_assert(sizeof(TSessionHeader) == sl::kHeaderSize);
static_assert(offsetof(TSessionHeader, DeviceCodes) == sl::kDeviceCodes);
// Version sits at byte 228 in the header as in the image, so a value can be decoded as a header
// and its version tested before its form is known.
static_assert(offsetof(TSessionHeader, Version) == sl::kVersion);
static_assert(offsetof(TSessionHeader, SideID) == sl::kHeaderSideID && sizeof(TSessionHeader::SideID) == 8);

static_assert(sizeof(TSessionImage9868) == sl::kImage9868Size);
static_assert(offsetof(TSessionImage9868, UclValue) == sl::kUclValue);
// The parameters start 4 bytes later than in the current image, and 236 + 2 * 4 * 301 * 4 = 9868.
static_assert(offsetof(TSessionImage9868, Params) == sl::k9868Params && sizeof(TSessionImage9868::Params) == 9632);

static_assert(sizeof(TSessionImage23104) == sl::kImage23104Size);
static_assert(offsetof(TSessionImage23104, Binaural) == sl::kBinaural);
static_assert(offsetof(TSessionImage23104, Version) == sl::kVersion);
static_assert(offsetof(TSessionImage23104, Params) == sl::k23104Params && sizeof(TSessionImage23104::Params) == 12040);
static_assert(offsetof(TSessionImage23104, ExtraAudiometry) == sl::k23104ExtraAudiometry);
static_assert(offsetof(TSessionImage23104, CarriedBlock) == sl::k23104CarriedBlock);

namespace {

// Walks the fields in stored order; the layouts have no gaps, so the running
// offset is the stored offset (checked against the struct at the end).
class Writer {
 public:
  // The buffer is allocated up front and filled by index, so a walk must not emit more than `size`
  // bytes.
  explicit Writer(std::size_t size) : bytes_(size, 0) {}
  template <class T>
  void operator()(const T& v) {
    if constexpr (std::is_integral_v<T>) {
      using U = std::make_unsigned_t<T>;
      // The unsigned copy gives plain bit shifts for negative values: -66 becomes 0xFFFFFFBE and
      // is stored as BE FF FF FF.
      const U u = static_cast<U>(v);
      for (std::size_t i = 0; i < sizeof(T); ++i) bytes_[pos_++] = static_cast<uint8_t>(u >> (8 * i));
    } else {
      // Nested arrays recurse down to their integers, with the last index running fastest.
      for (const auto& e : v) (*this)(e);
    }
  }
  // Callable only on an rvalue, because it moves the buffer out of the writer.
  std::vector<uint8_t> Take() && { return std::move(bytes_); }
  std::size_t pos() const { return pos_; }

 private:
  std::vector<uint8_t> bytes_;
  std::size_t pos_ = 0;
};

class Reader {
 public:
  // Keeps only a view, so the stored bytes must outlive the reader.
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  template <class T>
  void operator()(T& v) {
    if constexpr (std::is_integral_v<T>) {
      using U = std::make_unsigned_t<T>;
      // The position moves on even past the end, so later fields read as zero too. With only the
      // bytes 34 12 left, an int32_t reads 0x1234.
      U u = 0;
      // A short value reads as far as it goes; the missing bytes are zero.
      for (std::size_t i = 0; i < sizeof(T); ++i, ++pos_)
        if (pos_ < bytes_.size()) u |= static_cast<U>(static_cast<U>(bytes_[pos_]) << (8 * i));
      v = static_cast<T>(u);
    } else {
      for (auto& e : v) (*this)(e);
    }
  }
  std::size_t pos() const { return pos_; }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// The fields the current image shares with the 23,104-byte layout, up to byte 232.
template <class IO, class Image>
void WalkHead(IO& io, Image& s) {
  io(s.Audiogram);
  io(s.DeviceCodes);
  io(s.UclValue);
  io(s.Binaural);
  io(s.ClientFlags);
  io(s.Version);
  io(s.Reserved230);
}

// A changed order here would alter writing and reading together, so a round trip would still
// succeed while data already stored is read wrongly.
template <class IO, class Image>
void WalkImage(IO& io, Image& s) {
  WalkHead(io, s);
  io(s.MemoryParams);
  io(s.ExtraAudiometry);
  io(s.CarriedBlock);
  io(s.Reserved27096);
  io(s.SideDeviceInfo);
  io(s.Reserved36968);
}

// The two side ids take byte 232, where the image has its memories.
template <class IO, class Header>
void WalkHeader(IO& io, Header& h) {
  io(h.Reserved0);
  io(h.DeviceCodes);
  io(h.Reserved216);
  io(h.Version);
  io(h.Reserved230);
  io(h.SideID);
}

template <class IO, class Old>
void Walk9868(IO& io, Old& s) {
  io(s.Audiogram);
  io(s.DeviceCodes);
  io(s.UclValue);
  io(s.Unused224);
  io(s.Params);
}

template <class IO, class Old>
void Walk23104(IO& io, Old& s) {
  WalkHead(io, s);
  io(s.Params);
  io(s.ExtraAudiometry);
  io(s.CarriedBlock);
  io(s.Unused13472);
}

// Walk is an instance of a walk template passed as a template argument. Its struct parameter is
// const for Writer and mutable for Reader, which lets one walk serve both directions.
template <class T, auto Walk>
std::vector<uint8_t> Encode(const T& value) {
  Writer w(sizeof(T));
  Walk(w, value);
  return std::move(w).Take();
}

template <class T, auto Walk>
T Decode(std::span<const uint8_t> bytes) {
  T value{};
  Reader r(bytes);
  Walk(r, value);
  return value;
}

// `memories` must not exceed the older layout's memory count. Values 301 to 400 and the memories
// not copied keep the zeros of the new image, so from the 9,868-byte layout memories 4 to 7 are
// all zero.
template <class Old>
void CopyCommon(const Old& old, TSessionImage& image, int memories) {
  image.Audiogram = old.Audiogram;
  image.DeviceCodes = old.DeviceCodes;
  image.UclValue = old.UclValue;
  for (int s = 0; s < kSides; ++s)
    for (int m = 0; m < memories; ++m)
      for (int i = 0; i < sl::kLegacyValues; ++i) image.MemoryParams[s][m][i] = old.Params[s][m][i];
}

}  // namespace

std::vector<uint8_t> EncodeSessionImage(const TSessionImage& image) {
  return Encode<TSessionImage, WalkImage<Writer, const TSessionImage>>(image);
}
TSessionImage DecodeSessionImage(std::span<const uint8_t> bytes) {
  return Decode<TSessionImage, WalkImage<Reader, TSessionImage>>(bytes);
}
std::vector<uint8_t> EncodeSessionHeader(const TSessionHeader& header) {
  return Encode<TSessionHeader, WalkHeader<Writer, const TSessionHeader>>(header);
}
TSessionHeader DecodeSessionHeader(std::span<const uint8_t> bytes) {
  return Decode<TSessionHeader, WalkHeader<Reader, TSessionHeader>>(bytes);
}
std::vector<uint8_t> EncodeImage9868(const TSessionImage9868& image) {
  return Encode<TSessionImage9868, Walk9868<Writer, const TSessionImage9868>>(image);
}
TSessionImage9868 DecodeImage9868(std::span<const uint8_t> bytes) {
  return Decode<TSessionImage9868, Walk9868<Reader, TSessionImage9868>>(bytes);
}
std::vector<uint8_t> EncodeImage23104(const TSessionImage23104& image) {
  return Encode<TSessionImage23104, Walk23104<Writer, const TSessionImage23104>>(image);
}
TSessionImage23104 DecodeImage23104(std::span<const uint8_t> bytes) {
  return Decode<TSessionImage23104, Walk23104<Reader, TSessionImage23104>>(bytes);
}

// The two bytes are joined low byte first into 0 to 65535, so -1 cannot be mistaken for a stored
// version. 230 bytes are enough; 229 are not.
int StoredVersion(std::span<const uint8_t> bytes) {
  if (bytes.size() < sl::kVersion + 2) return -1;
  return bytes[sl::kVersion] | (bytes[sl::kVersion + 1] << 8);
}

// This layout has no version field, so Version stays 0 in the result and the rules for images
// below version 2 apply to it.
TSessionImage FromImage9868(const TSessionImage9868& old) {
  TSessionImage image;
  CopyCommon(old, image, sl::k9868Memories);
  return image;
}

// Side device info stays zero, because the older layout has none.
TSessionImage FromImage23104(const TSessionImage23104& old) {
  TSessionImage image;
  CopyCommon(old, image, sl::k23104Memories);
  image.Binaural = old.Binaural;
  image.ClientFlags = old.ClientFlags;
  image.Version = old.Version;
  image.ExtraAudiometry = old.ExtraAudiometry;
  image.CarriedBlock = old.CarriedBlock;
  return image;
}

}  // namespace fitting
