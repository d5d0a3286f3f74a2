// BSTR: a UTF-16 string with a 32-bit byte-length prefix stored just before the
// characters and a terminating NUL; a null BSTR is the empty string.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "com/base.h"

COM_API BSTR SysAllocString(LPCOLESTR text);
COM_API BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
COM_API BSTR SysAllocStringByteLen(const char* bytes, UINT length);
COM_API BOOL SysReAllocString(BSTR* target, LPCOLESTR text);
COM_API void SysFreeString(BSTR text);
COM_API UINT SysStringLen(BSTR text);
COM_API UINT SysStringByteLen(BSTR text);

namespace com {

// Length of a NUL-terminated UTF-16 text (0 for null).
COM_API std::size_t OleStrLen(LPCOLESTR text);
COM_API std::string ToUtf8(std::u16string_view text);
COM_API std::u16string FromUtf8(std::string_view text);
// The characters of a BSTR, all of them (embedded NULs included).
inline std::u16string_view View(BSTR text) { return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view(); }
// The characters up to the first NUL.
inline std::u16string_view ViewToNul(LPCOLESTR text) { return text ? std::u16string_view(text, OleStrLen(text)) : std::u16string_view(); }
inline std::string ToUtf8(BSTR text) { return ToUtf8(View(text)); }
// A new BSTR copy of the text up to its first NUL (null when it cannot be made).
inline BSTR CopyToNul(LPCOLESTR text) { return SysAllocStringLen(text ? text : u"", static_cast<UINT>(OleStrLen(text))); }
COM_API BSTR AllocUtf8(std::string_view text);

// Owns one BSTR.
class BStr {
 public:
  BStr() = default;
  explicit BStr(LPCOLESTR text) : s_(SysAllocString(text)) {}
  explicit BStr(std::u16string_view text) : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  static BStr FromUtf8(std::string_view text) { return Attach(AllocUtf8(text)); }
  static BStr Attach(BSTR text) {
    BStr b;
    b.s_ = text;
    return b;
  }
  BStr(const BStr& other) : s_(other.s_ ? SysAllocStringLen(other.s_, SysStringLen(other.s_)) : nullptr) {}
  BStr(BStr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  BStr& operator=(BStr other) noexcept {
    std::swap(s_, other.s_);
    return *this;
  }
  ~BStr() { SysFreeString(s_); }

  BSTR Get() const { return s_; }
  // Frees the current string and hands out the slot for an out parameter.
  BSTR* Out() {
    Reset();
    return &s_;
  }
  BSTR Detach() { return std::exchange(s_, nullptr); }
  void Reset() { SysFreeString(std::exchange(s_, nullptr)); }
  UINT Length() const { return SysStringLen(s_); }
  std::u16string_view View() const { return com::View(s_); }
  std::string Utf8() const { return ToUtf8(View()); }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  BSTR s_ = nullptr;
};

}  // namespace com
