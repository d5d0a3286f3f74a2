// The registry functions over the hive store. A handle holds a hive and a
// path; every call resolves the path afresh against the current file.
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "com/bstr.h"
#include "com/registry.h"
#include "hive_store.h"

using com::reg::internal::ChangeHive;
using com::reg::internal::FindPath;
using com::reg::internal::HiveId;
using com::reg::internal::ReadHive;
using com::reg::internal::RegistryKey;
using com::reg::internal::RegistryValue;

// What a handle stands for: a hive, the path from its root and the access granted. It keeps no
// pointer into a tree, so it outlives changes to the file and learns that its key is gone only
// when it is next used.
struct HKEY__ {
  HiveId hive;
  std::vector<std::string> path;
  REGSAM sam;
};

namespace {

using Path = std::vector<std::string>;

const Path kClassesPath{"SOFTWARE", "Classes"};

// Guards the set of open handles. An HKEY that is not in the set is refused without being
// dereferenced.
std::mutex handleLock;
std::unordered_set<HKEY>& Handles() {
  static std::unordered_set<HKEY> handles;
  return handles;
}

bool IsPredefined(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

// The roots always exist, even when their hive (or SOFTWARE\Classes) does not.
bool IsRootPath(HiveId hive, const Path& path) {
  if (path.empty()) return true;
  // Only the machine hive has a second root, and the length check makes path[0] and path[1] below
  // valid.
  if (hive != HiveId::Machine || path.size() != kClassesPath.size()) return false;
  return com::reg::internal::NamesEqual(path[0], kClassesPath[0]) &&
         com::reg::internal::NamesEqual(path[1], kClassesPath[1]);
}

// Copies the handle's content out under the lock, so a RegCloseKey on another thread cannot free
// it in the middle of a call. The predefined roots are not in the set; they are built here with
// full access.
LONG Resolve(HKEY key, HKEY__* out) {
  if (key == HKEY_LOCAL_MACHINE) {
    *out = HKEY__{HiveId::Machine, {}, KEY_ALL_ACCESS};
  } else if (key == HKEY_CURRENT_USER) {
    *out = HKEY__{HiveId::User, {}, KEY_ALL_ACCESS};
  } else if (key == HKEY_CLASSES_ROOT) {
    *out = HKEY__{HiveId::Machine, kClassesPath, KEY_ALL_ACCESS};
  } else {
    std::lock_guard guard(handleLock);
    if (!key || !Handles().count(key)) return ERROR_INVALID_HANDLE;
    *out = *key;
  }
  return ERROR_SUCCESS;
}

HKEY NewHandle(HiveId hive, Path path, REGSAM sam) {
  auto* key = new (std::nothrow) HKEY__{hive, std::move(path), sam};
  if (!key) return nullptr;
  // The handle is registered before it is returned, so Resolve knows it from its first use.
  std::lock_guard guard(handleLock);
  Handles().insert(key);
  return key;
}

// "A\B\C" as UTF-8 names; empty components are ignored.
Path SplitPath(LPCOLESTR subKey) {
  Path path;
  if (!subKey) return path;
  std::u16string_view rest = com::ViewToNul(subKey);
  while (!rest.empty()) {
    const auto sep = rest.find(u'\\');
    const auto part = rest.substr(0, sep);
    // Skipping empty parts makes "\A\\B\" the same path as "A\B".
    if (!part.empty()) path.push_back(com::ToUtf8(part));
    if (sep == std::u16string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return path;
}

std::string ValueName(LPCOLESTR name) { return name ? com::ToUtf8(com::ViewToNul(name)) : std::string(); }

// A key below `base` by `sub` would lie deeper than any hive holds.
bool TooDeep(const Path& base, const Path& sub) { return base.size() + sub.size() > com::reg::kMaxKeyDepth; }

Path Joined(const Path& base, const Path& sub) {
  Path path = base;
  path.insert(path.end(), sub.begin(), sub.end());
  return path;
}

// The key a handle names in a tree just read; a missing root reads as empty.
LONG Locate(const RegistryKey& root, const HKEY__& handle, const RegistryKey** key) {
  // Static because *key may point to it long after this function returns.
  static const RegistryKey kEmpty;
  if (const RegistryKey* found = FindPath(root, handle.path)) {
    *key = found;
    return ERROR_SUCCESS;
  }
  if (IsRootPath(handle.hive, handle.path)) {
    *key = &kEmpty;
    return ERROR_SUCCESS;
  }
  // The path existed when the handle was made, so a path that no longer resolves was deleted
  // since.
  return ERROR_KEY_DELETED;
}

// The same for a tree being changed; a missing root is created.
LONG LocateForChange(RegistryKey& root, const HKEY__& handle, RegistryKey** key, bool& changed) {
  if (RegistryKey* found = FindPath(root, handle.path)) {
    *key = found;
    return ERROR_SUCCESS;
  }
  if (!IsRootPath(handle.hive, handle.path)) return ERROR_KEY_DELETED;
  RegistryKey* k = &root;
  // On an empty machine hive, a change through HKEY_CLASSES_ROOT adds SOFTWARE and then Classes
  // below it.
  for (const auto& name : handle.path) k = k->AddSubKey(name);
  // Set here so that the new root is written even when the caller's own edit turns out to change
  // nothing.
  changed = true;
  *key = k;
  return ERROR_SUCCESS;
}

// Reads the tree and finds the handle's key, checking the access it needs.
struct ReadView {
  // Keeps alive the tree that key points into, even after the cache has moved on to a newer one.
  std::shared_ptr<const RegistryKey> tree;
  const RegistryKey* key = nullptr;
  HKEY__ handle{};
};
LONG View(HKEY hkey, REGSAM needed, ReadView* view) {
  if (LONG rc = Resolve(hkey, &view->handle)) return rc;
  // Each bit of needed must have been granted. A needed of 0 passes with any valid handle,
  // whatever its access.
  if ((view->handle.sam & needed) != needed) return ERROR_ACCESS_DENIED;
  if (LONG rc = ReadHive(view->handle.hive, &view->tree)) return rc;
  return Locate(*view->tree, view->handle, &view->key);
}

std::u16string Wide(const std::string& utf8) { return com::FromUtf8(utf8); }

// Copies a name into a caller's buffer of *length characters.
LONG CopyName(const std::string& utf8, LPOLESTR name, DWORD* length) {
  if (!name || !length) return ERROR_INVALID_PARAMETER;
  const std::u16string wide = Wide(utf8);
  // The buffer must also hold the terminator, but *length comes back without it: "Run" needs 4 and
  // returns 3. When the buffer is too small *length stays as it was, so the caller learns only
  // that it must grow.
  if (*length < wide.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(name, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  *length = static_cast<DWORD>(wide.size());
  return ERROR_SUCCESS;
}

// Type and bytes of a value into a caller's buffer, the platform's way.
LONG CopyData(const RegistryValue& v, DWORD* type, BYTE* data, DWORD* size) {
  if (type) *type = v.type;
  const auto needed = static_cast<DWORD>(v.data.size());
  // A null buffer is a size query: it succeeds and reports the byte count without copying.
  if (!data) {
    if (size) *size = needed;
    return ERROR_SUCCESS;
  }
  if (!size) return ERROR_INVALID_PARAMETER;
  // Type and needed size are both set even when the data does not fit, so the caller can grow its
  // buffer and try again.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  // An empty vector may give a null data pointer, which memcpy must not get even for zero bytes.
  if (needed) std::memcpy(data, v.data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyEx(HKEY key, LPCOLESTR subKey, DWORD options, REGSAM sam, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  ReadView view;
  // Asks no right of the parent handle, only that it is open and its key still exists.
  if (LONG rc = View(key, 0, &view)) return rc;
  const Path sub = SplitPath(subKey);
  if (TooDeep(view.handle.path, sub)) return ERROR_BADKEY;
  Path path = view.handle.path;
  const RegistryKey* k = view.key;
  // A null or empty subKey skips the loop and gives a second handle to the same key.
  for (const auto& name : sub) {
    k = k->FindSubKey(name);
    if (!k) return ERROR_FILE_NOT_FOUND;
    // Keeps the spelling stored in the hive: opening "software" where the hive has "SOFTWARE" puts
    // "SOFTWARE" in the handle.
    path.push_back(k->Name());
  }
  *result = NewHandle(view.handle.hive, std::move(path), sam);
  return *result ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
}

LSTATUS RegCreateKeyEx(HKEY key, LPCOLESTR subKey, DWORD reserved, LPOLESTR keyClass, DWORD options, REGSAM sam,
                       const void* security, PHKEY result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  HKEY__ handle;
  // Only the handle is checked here. Whether its key still exists is decided inside the change,
  // under the file lock, where no other writer can alter the answer.
  if (LONG rc = Resolve(key, &handle)) return rc;
  const Path sub = SplitPath(subKey);
  if (TooDeep(handle.path, sub)) return ERROR_BADKEY;
  Path path = handle.path;
  bool createdAny = false;
  const LONG rc = ChangeHive(handle.hive, [&](RegistryKey& root, bool& changed) -> LONG {
    RegistryKey* k = nullptr;
    if (LONG e = LocateForChange(root, handle, &k, changed)) return e;
    // The right to create is needed only when part of the path is missing; a path that exists in
    // full can be opened this way without it.
    if (!FindPath(*k, sub) && !(handle.sam & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    for (const auto& name : sub) {
      bool created = false;
      k = k->AddSubKey(name, &created);
      // One new component is enough: A\B\C counts as created when only A existed, and as opened
      // when all three did.
      createdAny |= created;
      path.push_back(k->Name());
    }
    // Or-ing keeps the true that LocateForChange may have set. A root created on the way is
    // written but does not count towards the disposition, since roots are taken to exist already.
    changed |= createdAny;
    return ERROR_SUCCESS;
  });
  // The handle is made only after the change has succeeded, so a failed write leaves *result null.
  if (rc != ERROR_SUCCESS) return rc;
  *result = NewHandle(handle.hive, std::move(path), sam);
  if (!*result) return ERROR_OUTOFMEMORY;
  if (disposition) *disposition = createdAny ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  // The predefined roots were never allocated, so closing one does nothing and it stays usable.
  if (IsPredefined(key)) return ERROR_SUCCESS;
  {
    std::lock_guard guard(handleLock);
    // erase tells whether the handle was still open, so of two threads closing the same one only
    // one goes on to the delete.
    if (!key || !Handles().erase(key)) return ERROR_INVALID_HANDLE;
  }
  delete key;
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueEx(HKEY key, LPCOLESTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  ReadView view;
  if (LONG rc = View(key, KEY_QUERY_VALUE, &view)) return rc;
  const RegistryValue* v = view.key->FindValue(ValueName(valueName));
  if (!v) return ERROR_FILE_NOT_FOUND;
  return CopyData(*v, type, data, size);
}

LSTATUS RegSetValueEx(HKEY key, LPCOLESTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  HKEY__ handle;
  if (LONG rc = Resolve(key, &handle)) return rc;
  if (!(handle.sam & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  const std::string name = ValueName(valueName);
  // The bytes are copied before any lock is taken. A null data arrives here only with size 0 and
  // gives an empty vector.
  std::vector<BYTE> bytes(data, data + size);
  return ChangeHive(handle.hive, [&](RegistryKey& root, bool& changed) -> LONG {
    RegistryKey* k = nullptr;
    if (LONG e = LocateForChange(root, handle, &k, changed)) return e;
    const RegistryValue* old = k->FindValue(name);
    // Setting the same type and bytes again leaves changed alone, so the file is not rewritten for
    // it.
    if (old && old->type == type && old->data == bytes) return ERROR_SUCCESS;
    // Moving out of the captured vector is fine because ChangeHive runs the change at most once.
    k->SetValue(name, type, std::move(bytes));
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValue(HKEY key, LPCOLESTR valueName) {
  HKEY__ handle;
  if (LONG rc = Resolve(key, &handle)) return rc;
  if (!(handle.sam & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  const std::string name = ValueName(valueName);
  return ChangeHive(handle.hive, [&](RegistryKey& root, bool& changed) -> LONG {
    // FindPath and not LocateForChange, since a delete must not create a missing root.
    RegistryKey* k = FindPath(root, handle.path);
    // A missing root counts as present but empty, so only the value is not found; any other
    // missing key was deleted.
    if (!k) return IsRootPath(handle.hive, handle.path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    if (!k->RemoveValue(name)) return ERROR_FILE_NOT_FOUND;
    changed = true;
    return ERROR_SUCCESS;
  });
}

namespace {

// Removes handle.path + sub; `tree` allows subkeys to go with it.
LONG DeleteKeyAt(HKEY key, LPCOLESTR subKey, bool tree) {
  HKEY__ handle;
  if (LONG rc = Resolve(key, &handle)) return rc;
  const Path sub = SplitPath(subKey);
  if (TooDeep(handle.path, sub)) return ERROR_BADKEY;
  const Path target = Joined(handle.path, sub);
  // Catches a null or empty subKey on a root handle, and also "software\classes" below
  // HKEY_LOCAL_MACHINE, since the names match without regard to case.
  if (IsRootPath(handle.hive, target)) return ERROR_ACCESS_DENIED;
  return ChangeHive(handle.hive, [&](RegistryKey& root, bool& changed) -> LONG {
    // The handle's own key is looked up first, to tell a handle whose key was deleted from a
    // subkey that is not there.
    if (!FindPath(root, handle.path))
      return IsRootPath(handle.hive, handle.path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    RegistryKey* k = FindPath(root, target);
    if (!k) return ERROR_FILE_NOT_FOUND;
    // Without tree only subkeys block the delete; the key's values go with it.
    if (!tree && !k->SubKeys().empty()) return ERROR_ACCESS_DENIED;
    // target has at least one name here, because an empty path is a root and was refused above.
    // That makes end() - 1 and back() valid.
    RegistryKey* parent = FindPath(root, Path(target.begin(), target.end() - 1));
    parent->RemoveSubKey(target.back());
    changed = true;
    return ERROR_SUCCESS;
  });
}

}  // namespace

LSTATUS RegDeleteKey(HKEY key, LPCOLESTR subKey) { return DeleteKeyAt(key, subKey, false); }

LSTATUS RegDeleteTree(HKEY key, LPCOLESTR subKey) {
  // With a subkey, the named key goes together with all below it. Without one, the handle's key
  // stays and only its contents are removed.
  if (!SplitPath(subKey).empty()) return DeleteKeyAt(key, subKey, true);
  HKEY__ handle;
  if (LONG rc = Resolve(key, &handle)) return rc;
  return ChangeHive(handle.hive, [&](RegistryKey& root, bool& changed) -> LONG {
    RegistryKey* k = FindPath(root, handle.path);
    // A missing root has nothing to clear, so the call has already succeeded.
    if (!k) return IsRootPath(handle.hive, handle.path) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    // Must be taken before Clear, after which both lists are empty and the change would go
    // unwritten.
    changed = !k->SubKeys().empty() || !k->Values().empty();
    k->Clear();
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumKeyEx(HKEY key, DWORD index, LPOLESTR name, DWORD* nameLength, DWORD* reserved, LPOLESTR keyClass,
                     DWORD* classLength, FILETIME* lastWrite) {
  ReadView view;
  if (LONG rc = View(key, KEY_ENUMERATE_SUB_KEYS, &view)) return rc;
  // The index counts in name order in the tree as it is now. Keys added or removed between two
  // calls shift the positions, so a running enumeration may skip or repeat a name.
  if (index >= view.key->SubKeys().size()) return ERROR_NO_MORE_ITEMS;
  if (LONG rc = CopyName(view.key->SubKeys()[index]->Name(), name, nameLength)) return rc;
  // The tree stores no class and no write time, so these come back empty and zero.
  if (keyClass && classLength && *classLength > 0) keyClass[0] = u'\0';
  if (classLength) *classLength = 0;
  if (lastWrite) *lastWrite = FILETIME{};
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValue(HKEY key, DWORD index, LPOLESTR name, DWORD* nameLength, DWORD* reserved, DWORD* type, BYTE* data,
                     DWORD* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  ReadView view;
  if (LONG rc = View(key, KEY_QUERY_VALUE, &view)) return rc;
  if (index >= view.key->Values().size()) return ERROR_NO_MORE_ITEMS;
  const RegistryValue& v = view.key->Values()[index];
  // A name that does not fit returns before type, data and size are touched.
  if (LONG rc = CopyName(v.name, name, nameLength)) return rc;
  return CopyData(v, type, data, size);
}

LSTATUS RegQueryInfoKey(HKEY key, LPOLESTR keyClass, DWORD* classLength, DWORD* reserved, DWORD* subKeys,
                        DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                        DWORD* maxValueLength, DWORD* securityDescriptor, FILETIME* lastWrite) {
  ReadView view;
  if (LONG rc = View(key, KEY_QUERY_VALUE, &view)) return rc;
  const RegistryKey& k = *view.key;
  DWORD longestKey = 0, longestName = 0, longestData = 0;
  // Name lengths are in UTF-16 units without the terminator, to match the buffers CopyName fills,
  // so a caller needs one more. A name of one "é" counts 1 here, although it is stored as two
  // UTF-8 bytes.
  for (const auto& sub : k.SubKeys()) longestKey = std::max<DWORD>(longestKey, Wide(sub->Name()).size());
  for (const auto& v : k.Values()) {
    longestName = std::max<DWORD>(longestName, Wide(v.name).size());
    // Data lengths are in bytes, unlike the name lengths.
    longestData = std::max<DWORD>(longestData, v.data.size());
  }
  if (keyClass && classLength && *classLength > 0) keyClass[0] = u'\0';
  if (classLength) *classLength = 0;
  if (subKeys) *subKeys = static_cast<DWORD>(k.SubKeys().size());
  if (maxSubKeyLength) *maxSubKeyLength = longestKey;
  if (maxClassLength) *maxClassLength = 0;
  if (values) *values = static_cast<DWORD>(k.Values().size());
  if (maxValueNameLength) *maxValueNameLength = longestName;
  if (maxValueLength) *maxValueLength = longestData;
  if (securityDescriptor) *securityDescriptor = 0;
  if (lastWrite) *lastWrite = FILETIME{};
  return ERROR_SUCCESS;
}

namespace com::reg {

std::string MachineHivePath() { return internal::HivePath(HiveId::Machine); }
std::string UserHivePath() { return internal::HivePath(HiveId::User); }
void UseMachineHive(std::string path) { internal::SetMachineHive(std::move(path)); }

// Returns a copy, which stays as it is when this thread later meets another damaged hive.
std::string LastHiveDamage() { return internal::LastDamage(); }

std::string DescribeRegistryError(LONG error) {
  switch (error) {
    case ERROR_SUCCESS: return "done";
    case ERROR_FILE_NOT_FOUND: return "no such key or value";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_HANDLE: return "not an open key";
    case ERROR_OUTOFMEMORY: return "out of memory";
    case ERROR_INVALID_PARAMETER: return "invalid argument";
    // The detail is the one last recorded on the calling thread, so describe the error on the
    // thread that got it and before that thread meets another damaged hive.
    case ERROR_BADDB: return "the hive file is damaged: " + LastHiveDamage();
    case ERROR_BADKEY: return "the key path is more than " + std::to_string(kMaxKeyDepth) + " levels deep";
    case ERROR_CANTREAD: return "the hive file cannot be read";
    case ERROR_CANTWRITE: return "the hive file cannot be written";
    case ERROR_KEY_DELETED: return "the key has been deleted";
    default: return "registry error " + std::to_string(error);
  }
}

std::optional<Value> ReadValue(HKEY root, std::u16string_view subKey, std::u16string_view name) {
  Key key = Key::Open(root, subKey, KEY_QUERY_VALUE);
  if (!key) return std::nullopt;
  const std::u16string valueName(name);
  Value v;
  DWORD size = 0;
  // Another process may grow the value between the two reads.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (RegQueryValueEx(key.Get(), valueName.c_str(), nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS)
      return std::nullopt;
    v.data.resize(size);
    const LONG rc = RegQueryValueEx(key.Get(), valueName.c_str(), nullptr, &v.type, v.data.data(), &size);
    if (rc == ERROR_SUCCESS) {
      // The value may have shrunk since the size query, so the buffer is cut to what was really
      // copied.
      v.data.resize(size);
      return v;
    }
    // Only a value that outgrew the buffer is worth another round; a deleted value or an
    // unreadable hive ends the search.
    if (rc != ERROR_MORE_DATA) return std::nullopt;
  }
  // Reached only when the value outgrew the buffer in four rounds running.
  return std::nullopt;
}

std::optional<std::u16string> ReadString(HKEY root, std::u16string_view subKey, std::u16string_view name) {
  auto v = ReadValue(root, subKey, name);
  // REG_EXPAND_SZ text is returned as stored, with its variables not expanded.
  if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ)) return std::nullopt;
  // The halving drops an odd last byte: 7 bytes give 3 characters.
  std::u16string text(v->data.size() / 2, u'\0');
  std::memcpy(text.data(), v->data.data(), text.size() * sizeof(char16_t));
  // Data may be stored with or without a terminator. Cutting at the first NUL gives the same text
  // for both and drops whatever follows it.
  if (const auto nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  return text;
}

std::optional<DWORD> ReadDword(HKEY root, std::u16string_view subKey, std::u16string_view name) {
  Key key = Key::Open(root, subKey, KEY_QUERY_VALUE);
  if (!key) return std::nullopt;
  const std::u16string valueName(name);
  BYTE bytes[4] = {};
  DWORD size = sizeof bytes;
  // A longer value fails with ERROR_MORE_DATA and a shorter one fails the size check, so exactly
  // four bytes pass. The value's type is not looked at.
  if (RegQueryValueEx(key.Get(), valueName.c_str(), nullptr, nullptr, bytes, &size) != ERROR_SUCCESS ||
      size != sizeof bytes)
    return std::nullopt;
  // The lowest byte comes first, whatever the machine's own byte order: 01 02 00 00 gives 1 + 2 *
  // 256 = 513.
  return DWORD(bytes[0]) | (DWORD(bytes[1]) << 8) | (DWORD(bytes[2]) << 16) | (DWORD(bytes[3]) << 24);
}

std::optional<DWORD> ReadFourBytes(HKEY key, LPCOLESTR name) {
  BYTE bytes[4] = {};
  DWORD size = sizeof bytes;
  if (RegQueryValueEx(key, name, nullptr, nullptr, bytes, &size) != ERROR_SUCCESS) return std::nullopt;
  return DWORD(bytes[0]) | (DWORD(bytes[1]) << 8) | (DWORD(bytes[2]) << 16) | (DWORD(bytes[3]) << 24);
}

std::optional<DWORD> ReadFourBytes(HKEY root, std::u16string_view subKey, std::u16string_view name) {
  Key key = Key::Open(root, subKey, KEY_QUERY_VALUE);
  if (!key) return std::nullopt;
  return ReadFourBytes(key.Get(), std::u16string(name).c_str());
}

LONG WriteValue(HKEY root, std::u16string_view subKey, std::u16string_view name, DWORD type,
                const std::vector<BYTE>& data) {
  LONG rc = ERROR_SUCCESS;
  // Key and value are written in two separate steps, so a failure in the second can leave a new
  // key without the value.
  Key key = Key::Create(root, subKey, KEY_WRITE, &rc);
  if (!key) return rc;
  const std::u16string valueName(name);
  return RegSetValueEx(key.Get(), valueName.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
}

LONG WriteString(HKEY root, std::u16string_view subKey, std::u16string_view name, std::u16string_view text) {
  // One zero character more than the text, so the stored data ends in a NUL: "ab" takes 6 bytes.
  std::vector<BYTE> data((text.size() + 1) * sizeof(char16_t), 0);
  std::memcpy(data.data(), text.data(), text.size() * sizeof(char16_t));
  return WriteValue(root, subKey, name, REG_SZ, data);
}

LONG WriteDword(HKEY root, std::u16string_view subKey, std::u16string_view name, DWORD value) {
  // The byte order ReadDword expects: 513 is stored as 01 02 00 00.
  return WriteValue(root, subKey, name, REG_DWORD,
                    {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                     static_cast<BYTE>(value >> 24)});
}

LONG CreateKey(HKEY root, std::u16string_view subKey) {
  LONG rc = ERROR_SUCCESS;
  Key key = Key::Create(root, subKey, KEY_WRITE, &rc);
  return rc;
}

// False stands for any failure to open, so a damaged or unreadable hive looks the same as a
// missing key.
bool KeyExists(HKEY root, std::u16string_view subKey) { return static_cast<bool>(Key::Open(root, subKey, 0)); }

LONG DeleteTree(HKEY root, std::u16string_view subKey) {
  const std::u16string path(subKey);
  // Never a whole root by accident.
  if (SplitPath(path.c_str()).empty()) return ERROR_INVALID_PARAMETER;
  const LONG rc = RegDeleteTree(root, path.c_str());
  // A key that is already gone counts as deleted, so the call can be repeated without an error.
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

LONG DeleteValue(HKEY root, std::u16string_view subKey, std::u16string_view name) {
  LONG rc = ERROR_SUCCESS;
  Key key = Key::Open(root, subKey, KEY_SET_VALUE, &rc);
  if (!key) return rc;
  const std::u16string valueName(name);
  // Unlike DeleteTree, this reports a missing value as ERROR_FILE_NOT_FOUND.
  return RegDeleteValue(key.Get(), valueName.c_str());
}

std::vector<std::u16string> SubKeyNames(HKEY root, std::u16string_view subKey) {
  std::vector<std::u16string> names;
  Key key = Key::Open(root, subKey, KEY_ENUMERATE_SUB_KEYS);
  if (!key) return names;
  std::vector<char16_t> buffer(256);
  for (DWORD i = 0;; ++i) {
    // Set again for each call, because RegEnumKeyEx replaces it with the length of the name it
    // returned.
    DWORD length = static_cast<DWORD>(buffer.size());
    const LONG rc = RegEnumKeyEx(key.Get(), i, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) {
      buffer.resize(buffer.size() * 4);
      // Cancels the loop's ++i, so the same index is asked again with the larger buffer. At index
      // 0 the unsigned value wraps round and the ++i brings it back to 0.
      --i;
      continue;
    }
    // ERROR_NO_MORE_ITEMS is the normal end. Any other error also stops the loop, and the names
    // gathered so far are returned.
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(buffer.data(), length);
  }
  return names;
}

}  // namespace com::reg
