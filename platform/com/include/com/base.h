// Basic types of the component runtime: fixed-width integer names, HRESULT
// codes and GUIDs. The toolkit's "long" is 32 bits wide: use LONG, never long.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Fixes the widths, failure codes and identifiers that the rest of the runtime is built on, so
// that they stay the same whatever the platform's own integer sizes are. Results travel as signed
// 32-bit numbers whose sign alone separates success from failure. GUID text goes through one
// constexpr parser, which serves ordinary calls and, through a compile-time wrapper, the interface
// and class identifiers written as literals. GUIDs compare by value and have a total order, and
// nothing here keeps mutable state.
#define COM_API __attribute__((visibility("default")))
// The four entry points of every server.
#define COM_EXPORT extern "C" __attribute__((visibility("default")))

using BYTE = std::uint8_t;
using CHAR = char;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using WORD = std::uint16_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using FLOAT = float;
using DOUBLE = double;
using DATE = double;
using LCID = std::uint32_t;
using DISPID = std::int32_t;
using SCODE = std::int32_t;
using HRESULT = std::int32_t;
using VARTYPE = std::uint16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

// 16 bits, -1 true and 0 false, as in a VARIANT; a type of its own so that
// dispatch passes and answers it as VT_BOOL, not as a 16-bit integer. It
// converts to and from SHORT freely.
struct VARIANT_BOOL {
  std::int16_t value;
  // Defaulted, so a plain local starts with an indeterminate value, while value initialisation
  // with {} gives 0.
  VARIANT_BOOL() = default;
  // Keeps the low 16 bits and does not normalise: 1, or a C++ true, is stored as 1 and so compares
  // unequal to VARIANT_TRUE, and 65536 becomes 0. Test for truth against VARIANT_FALSE.
  constexpr VARIANT_BOOL(int v) : value(static_cast<std::int16_t>(v)) {}
  constexpr operator std::int16_t() const { return value; }
};
// The flag shares storage with the other members of a VARIANT and is written through by-reference
// pointers, so any growth would break the layout.
static_assert(sizeof(VARIANT_BOOL) == 2);

// All 16 bits are set, so the bitwise complement of true is exactly VARIANT_FALSE; the complement
// of 1 would be -2, still nonzero.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;
// BOOL is 32 bits wide and its true is 1, not -1, so the two kinds of true must not be compared
// with each other.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// S_FALSE is 1 and therefore counts as success; a caller that cares about the difference must
// compare with S_OK.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Codes with the top bit set exceed the signed range, so they need this cast: 0x80004005 becomes
// -2147467259, which FAILED recognises by its sign.
constexpr HRESULT MakeHResult(std::uint32_t code) { return static_cast<HRESULT>(code); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
constexpr HRESULT E_ABORT = MakeHResult(0x80004004);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005);
constexpr HRESULT E_HANDLE = MakeHResult(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
constexpr HRESULT REGDB_E_READREGDB = MakeHResult(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = MakeHResult(0x80040151);
constexpr HRESULT REGDB_E_KEYMISSING = MakeHResult(0x80040152);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHResult(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003);
// Serves two ways in dispatch: a VT_ERROR argument carrying this code marks an omitted argument,
// and the binder returns it when an argument without a default is omitted.
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = MakeHResult(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000B);
constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHResult(0x8002000D);
// The binder returns this before it loads any argument or calls the member, when the count is
// outside what the member and its defaults allow.
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHResult(0x8002000F);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHResult(0x8002802B);
// "Illegal function call": bad arguments and bad array arguments of the toolkit.
constexpr HRESULT CTL_E_ILLEGALFUNCTIONCALL = MakeHResult(0x800A0005);

// Interface-specific failures of the toolkit.
constexpr HRESULT QEL_E_INVALIDCONFIG = MakeHResult(0x800405E8);  // invalid configuration values
constexpr HRESULT QEL_E_DEVICE = MakeHResult(0x800405E9);         // device, memory, graph, conversion
constexpr HRESULT QEL_E_5EA = MakeHResult(0x800405EA);
constexpr HRESULT QEL_E_5EB = MakeHResult(0x800405EB);
constexpr HRESULT QEL_E_FREQUENCY = MakeHResult(0x800405EC);     // frequency outside a curve
constexpr HRESULT QEL_E_DEVICESTATUS = MakeHResult(0x800405ED);  // device status and timing
constexpr HRESULT QEL_E_5EE = MakeHResult(0x800405EE);
constexpr HRESULT QEL_E_PROGRAMMER = MakeHResult(0x800405EF);  // programmer failures
constexpr HRESULT QEL_E_LOCATION = MakeHResult(0x800405F0);    // install location, memory number, burn-only

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
  // Orders by the fields from first to last, so GUIDs can be keys of ordered containers. The
  // result matches the order of their hexadecimal text in one letter case.
  friend constexpr bool operator<(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
    // Equal GUIDs are not less than each other, as a strict ordering requires.
    return false;
  }
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;
using REFGUID = const GUID&;

namespace com {

namespace detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Negative marks a character that is no hex digit, since 0 is a valid digit value.
  return -1;
}
}  // namespace detail

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, either
// letter case). Returns false and leaves *out alone on any other text.
constexpr bool TryParseGuid(std::string_view text, GUID* out) {
  // Braces come as a pair or not at all: 38 characters are cut to the inner 36, and text with a
  // single brace has 37 and fails the length test below.
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return false;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return false;
  for (int pos : {8, 13, 18, 23})
    if (text[pos] != '-') return false;
  std::uint8_t bytes[16] = {};
  int b = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '-') {
      ++i;
      continue;
    }
    const int hi = detail::HexDigit(text[i]);
    const int lo = detail::HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // Two digits make one byte, first digit high: "C8" gives 12 * 16 + 8 = 200.
    bytes[b++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  GUID g;
  // Bytes are in text order, most significant first, so shifting gives the same number on any host
  // byte order: "0E75C810" becomes 0x0E75C810.
  g.Data1 =
      (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
  g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  // The last two groups are plain bytes with no numeric grouping: "B796-00104B6EFA25" fills Data4
  // with B7, 96, 00 and so on.
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  *out = g;
  return true;
}

// Compile-time GUID literal: com::Guid("{0E75C810-9E96-11D3-B796-00104B6EFA25}").
consteval GUID Guid(const char* text) {
  std::string_view view(text);
  GUID g;
  // A throw cannot be part of a constant expression, so a literal that the parser rejects stops
  // compilation and nothing is thrown at run time.
  if (!TryParseGuid(view, &g)) throw "malformed GUID literal";
  return g;
}

// "{0E75C810-9E96-11D3-B796-00104B6EFA25}"; lower-case hex digits on request.
COM_API std::string FormatGuid(const GUID& guid, bool lowerCase = false);
COM_API std::u16string FormatGuidW(const GUID& guid, bool lowerCase = false);

}  // namespace com

// The member initialisers make every field zero, and inline gives all translation units the same
// object.
inline constexpr GUID GUID_NULL{};
