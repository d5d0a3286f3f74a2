// The registry: a hierarchical key store with the semantics component code
// expects (predefined roots, case-insensitive but case-preserving key and value
// names, '\' separated paths, typed values, default values, enumeration).
//
// Two hives, each a human-readable text file:
//   HKEY_LOCAL_MACHINE  "machine.reg"
//   HKEY_CURRENT_USER   "user.reg"
//   HKEY_CLASSES_ROOT   a view of HKEY_LOCAL_MACHINE\SOFTWARE\Classes
// When QEL_REGISTRY_DIR is set, both hives live in that folder. Otherwise the
// machine hive lies in the prefix of the runtime library itself
// (<prefix>/lib/libcomrt.so: <prefix>/etc/quorix/machine.reg) and the user
// hive at $XDG_CONFIG_HOME/quorix/user.reg (~/.config when unset).
// A missing hive reads as empty; its folder is created on the first write.
//
// Every change re-reads its hive under an exclusive lock, applies the change
// and replaces the file atomically, so concurrent processes never lose each
// other's writes. Handles name a key by path: a key deleted through another
// handle (or process) answers ERROR_KEY_DELETED.
//
// Strings are UTF-16 at this interface (REG_SZ data is UTF-16 with its NUL,
// as on the original platform) and UTF-8 in the files. Letter case of names is
// folded for A-Z only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/base.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))

struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
};

// Result codes (the platform's system error numbers).
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_BAD_PATHNAME = 161;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADDB = 1009;      // a hive file that cannot be parsed
constexpr LONG ERROR_BADKEY = 1010;     // a key path deeper than kMaxKeyDepth
constexpr LONG ERROR_CANTREAD = 1012;   // a hive file that cannot be read
constexpr LONG ERROR_CANTWRITE = 1013;  // a hive file that cannot be written
constexpr LONG ERROR_KEY_DELETED = 1018;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Access rights of a handle.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;  // accepted and ignored
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;  // accepted and ignored
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Options and dispositions of RegCreateKeyEx.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key (subKey null or empty: the key itself, as a new handle).
COM_API LSTATUS RegOpenKeyEx(HKEY key, LPCOLESTR subKey, DWORD options, REGSAM sam, PHKEY result);
// Opens a key, creating it and any missing parents. `keyClass` and `security`
// are ignored; disposition (optional) tells whether the key was created.
COM_API LSTATUS RegCreateKeyEx(HKEY key, LPCOLESTR subKey, DWORD reserved, LPOLESTR keyClass, DWORD options, REGSAM sam,
                               const void* security, PHKEY result, DWORD* disposition);
// Closing a predefined root is a no-op.
COM_API LSTATUS RegCloseKey(HKEY key);

// Reads a value (name null or empty: the default value). With data null, only
// *type and *size are filled. A buffer smaller than the value gives
// ERROR_MORE_DATA with the needed size in *size.
COM_API LSTATUS RegQueryValueEx(HKEY key, LPCOLESTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// Stores `size` bytes of `data` as given (REG_SZ: UTF-16 including its NUL).
COM_API LSTATUS RegSetValueEx(HKEY key, LPCOLESTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
COM_API LSTATUS RegDeleteValue(HKEY key, LPCOLESTR valueName);

// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some).
COM_API LSTATUS RegDeleteKey(HKEY key, LPCOLESTR subKey);
// Deletes subKey with everything below it; subKey null: empties the key itself
// (its values and subkeys), keeping the key.
COM_API LSTATUS RegDeleteTree(HKEY key, LPCOLESTR subKey);

// Subkeys in name order (case-folded). *nameLength: the buffer's size in
// characters on entry, the name's length without its NUL on return.
COM_API LSTATUS RegEnumKeyEx(HKEY key, DWORD index, LPOLESTR name, DWORD* nameLength, DWORD* reserved,
                             LPOLESTR keyClass, DWORD* classLength, FILETIME* lastWrite);
// Values in the order they were first set.
COM_API LSTATUS RegEnumValue(HKEY key, DWORD index, LPOLESTR name, DWORD* nameLength, DWORD* reserved, DWORD* type,
                             BYTE* data, DWORD* size);
// Counts and maximum lengths (names in characters, data in bytes); every
// output is optional. Key classes, security and times are not kept: 0.
COM_API LSTATUS RegQueryInfoKey(HKEY key, LPOLESTR keyClass, DWORD* classLength, DWORD* reserved, DWORD* subKeys,
                                DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                                DWORD* maxValueLength, DWORD* securityDescriptor, FILETIME* lastWrite);

namespace com {

// A system error number as an HRESULT (FACILITY_WIN32).
constexpr HRESULT HResultFromWin32(LONG error) {
  return error <= 0 ? static_cast<HRESULT>(error)
                    : static_cast<HRESULT>((static_cast<std::uint32_t>(error) & 0xFFFF) | 0x80070000u);
}

namespace reg {

// Keys lie at most this many levels below their hive's root (as other
// registries hold them); a longer path is refused with ERROR_BADKEY and a hive
// file holding a deeper key is refused as damaged.
inline constexpr std::size_t kMaxKeyDepth = 512;

// Why the last hive file this thread found damaged (ERROR_BADDB) was refused,
// as "FILE, line N: what is wrong"; empty when none was.
COM_API std::string LastHiveDamage();
// A registry result as words, with the damage above for ERROR_BADDB.
COM_API std::string DescribeRegistryError(LONG error);

// The files behind HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER for the current
// environment.
COM_API std::string MachineHivePath();
COM_API std::string UserHivePath();
// Names the machine hive of this process whatever the environment says (the
// installer writes the hive of the installation it makes); empty: back to
// the rule above.
COM_API void UseMachineHive(std::string path);

// Owns one open key.
class Key {
 public:
  Key() = default;
  explicit Key(HKEY key) : key_(key) {}
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  Key(Key&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  Key& operator=(Key&& other) noexcept {
    if (this != &other) {
      Close();
      key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
  }
  ~Key() { Close(); }

  HKEY Get() const { return key_; }
  PHKEY Out() {
    Close();
    return &key_;
  }
  explicit operator bool() const { return key_ != nullptr; }
  void Close() {
    if (key_) RegCloseKey(std::exchange(key_, nullptr));
  }

  // Open (read) or create (read and write); an empty Key on failure, with the
  // failure in *error when asked.
  static Key Open(HKEY root, std::u16string_view subKey, REGSAM sam = KEY_READ, LONG* error = nullptr);
  static Key Create(HKEY root, std::u16string_view subKey, REGSAM sam = KEY_ALL_ACCESS, LONG* error = nullptr);

 private:
  HKEY key_ = nullptr;
};

inline Key Key::Open(HKEY root, std::u16string_view subKey, REGSAM sam, LONG* error) {
  Key k;
  const std::u16string path(subKey);
  const LONG rc = RegOpenKeyEx(root, path.c_str(), 0, sam, k.Out());
  if (error) *error = rc;
  if (rc != ERROR_SUCCESS) k.key_ = nullptr;
  return k;
}

inline Key Key::Create(HKEY root, std::u16string_view subKey, REGSAM sam, LONG* error) {
  Key k;
  const std::u16string path(subKey);
  const LONG rc =
      RegCreateKeyEx(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, k.Out(), nullptr);
  if (error) *error = rc;
  if (rc != ERROR_SUCCESS) k.key_ = nullptr;
  return k;
}

// Short helpers over the functions above. `name` empty is the default value.

// A REG_SZ or REG_EXPAND_SZ value without its NUL; nullopt when the key or
// value is missing or has another type.
COM_API std::optional<std::u16string> ReadString(HKEY root, std::u16string_view subKey, std::u16string_view name);
// The value read as exactly 4 bytes whatever its registry type (how the
// toolkit reads its numbers); nullopt when missing or not 4 bytes long.
COM_API std::optional<DWORD> ReadDword(HKEY root, std::u16string_view subKey, std::u16string_view name);
// A number read as up to 4 bytes whatever the value's type (a shorter value is
// zero-extended, little-endian); nullopt when the key or value is missing or
// longer than 4 bytes.
COM_API std::optional<DWORD> ReadFourBytes(HKEY key, LPCOLESTR name);
COM_API std::optional<DWORD> ReadFourBytes(HKEY root, std::u16string_view subKey, std::u16string_view name);
// Type and raw bytes of a value.
struct Value {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};
COM_API std::optional<Value> ReadValue(HKEY root, std::u16string_view subKey, std::u16string_view name);

// Create the key as needed and set the value.
COM_API LONG WriteString(HKEY root, std::u16string_view subKey, std::u16string_view name, std::u16string_view text);
COM_API LONG WriteDword(HKEY root, std::u16string_view subKey, std::u16string_view name, DWORD value);
COM_API LONG WriteValue(HKEY root, std::u16string_view subKey, std::u16string_view name, DWORD type,
                        const std::vector<BYTE>& data);
// Creates the key (and its parents) without values.
COM_API LONG CreateKey(HKEY root, std::u16string_view subKey);

COM_API bool KeyExists(HKEY root, std::u16string_view subKey);
// The key with everything below it; ERROR_SUCCESS when it was already missing,
// ERROR_INVALID_PARAMETER for an empty subKey (never a whole root).
COM_API LONG DeleteTree(HKEY root, std::u16string_view subKey);
COM_API LONG DeleteValue(HKEY root, std::u16string_view subKey, std::u16string_view name);
// Names of the direct subkeys, in enumeration order; empty when missing.
COM_API std::vector<std::u16string> SubKeyNames(HKEY root, std::u16string_view subKey);

}  // namespace reg
}  // namespace com
