/*
 * Allocates and frees length-prefixed strings and converts text between UTF-16 and UTF-8. Each
 * BSTR comes from AllocBytes, which returns a pointer just past the stored length; SysFreeString
 * and SysStringByteLen step back over that prefix, so they accept only such pointers or null.
 * AllocUtf8 joins the two halves by decoding with FromUtf8 and allocating the result. Broken UTF-8
 * sequences and lone surrogates in UTF-16 input become U+FFFD instead of failing the conversion.
 */
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "com/bstr.h"
#include "com/errorinfo.h"

namespace {

// The byte length lives in the four bytes before the characters.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

// The block is prefix, data, terminator: two characters take 4 + 4 + 2 = 10 bytes. A null source
// gives zero-filled data of the requested length.
BSTR AllocBytes(const void* source, UINT byteLength) {
  if (com::AllocationShouldFail()) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + byteLength + sizeof(OLECHAR)));
  if (!block) return nullptr;
  std::uint32_t length = byteLength;
  std::memcpy(block, &length, kPrefix);
  if (source) std::memcpy(block + kPrefix, source, byteLength);
  else std::memset(block + kPrefix, 0, byteLength);
  // The terminator is not counted in the stored length.
  std::memset(block + kPrefix + byteLength, 0, sizeof(OLECHAR));
  return reinterpret_cast<BSTR>(block + kPrefix);
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(com::OleStrLen(text)));
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) { return AllocBytes(text, length * sizeof(OLECHAR)); }

// The length may be odd; SysStringLen then rounds down, so five bytes count as two characters.
BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return AllocBytes(bytes, length); }

BOOL SysReAllocString(BSTR* target, LPCOLESTR text) {
  if (!target) return FALSE;
  // Copying before freeing lets text point into the old string and keeps *target intact when
  // allocation fails. A null text is no failure: it sets *target to null.
  BSTR copy = SysAllocString(text);
  if (text && !copy) return FALSE;
  SysFreeString(*target);
  *target = copy;
  return TRUE;
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t length;
  std::memcpy(&length, reinterpret_cast<unsigned char*>(text) - kPrefix, kPrefix);
  return length;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

namespace com {

std::size_t OleStrLen(LPCOLESTR text) {
  if (!text) return 0;
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // lone surrogate
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c;
    int extra;
    if (b < 0x80) {
      c = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (!ok) {
      out += u'\uFFFD';
      // Only the lead byte is skipped, so the bytes after it are decoded afresh: E2 41 yields
      // U+FFFD and then "A".
      ++i;
      continue;
    }
    i += extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

BSTR AllocUtf8(std::string_view text) {
  // Empty text still yields an allocated BSTR of length zero, so null means that allocation
  // failed.
  const std::u16string wide = FromUtf8(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

}  // namespace com
