/*
 * Builds lists of installed COM components from registry data and creates a component when a
 * client asks for it. A loader walks either the subkeys of a machine-wide key or the classes of a
 * component category, gathers each one's texts and numbers in a CatalogRecord and adds the entry
 * made from it. A component with unreadable texts is skipped, so one bad registration does not
 * cost the rest of the list. The entries share the CoreLink given to the loader, and CreateObject
 * goes through it to connect the new component to a core that is still alive.
 */
#include "qel/internal/catalog.h"

#include "com/activation.h"
#include "com/registry.h"
#include "values/values.h"

namespace qel::internal {

namespace {

constexpr char16_t kCoreReleased[] = u"The core of this catalog entry has been released.";

// The caller owns the copy and frees it with SysFreeString. An empty text still gives a non-null
// BSTR, so null means that memory ran out.
HRESULT CopyOut(const com::BStr& text, BSTR* rval) {
  if (!rval) return E_POINTER;
  *rval = SysAllocStringLen(text.View().data(), text.Length());
  return *rval ? S_OK : E_OUTOFMEMORY;
}

// What a catalog key or a class's catalog information says of one component.
struct CatalogRecord {
  std::u16string name;
  std::u16string title;
  DWORD manId = 0;
  DWORD libraryId = 0;
};

// Texts are read into a buffer of 512 characters whatever their registry type,
// up to their first NUL; a longer or missing value fails.
constexpr DWORD kTextCapacity = 512;

bool ReadText(HKEY key, LPCOLESTR name, std::u16string* text) {
  char16_t buffer[kTextCapacity] = {};
  // The size counts bytes, not characters: 1024 going in, and the bytes actually stored coming
  // out.
  DWORD size = sizeof(buffer);
  if (RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
    return false;
  // An odd trailing byte is dropped: 7 bytes give 3 characters.
  const std::size_t units = size / sizeof(char16_t);
  // Registry strings need not end in a NUL, so the view is bounded by the size read. Without a
  // NUL, find gives npos and substr takes the whole view.
  std::u16string_view read(buffer, units);
  *text = std::u16string(read.substr(0, read.find(u'\0')));
  return true;
}

// Numbers are read as 4 bytes whatever their registry type; 0 when they cannot be.
DWORD ReadNumber(HKEY key, LPCOLESTR name) { return com::reg::ReadFourBytes(key, name).value_or(0); }

// Null when the entry or one of its strings cannot be allocated.
com::ComPtr<CCatalogEntry> MakeEntry(const std::shared_ptr<CoreLink>& core, const CatalogRecord& record,
                                     const CLSID& clsid) {
  com::BStr name(std::u16string_view(record.name));
  com::BStr title(std::u16string_view(record.title));
  if (!name || !title) return nullptr;
  // Only the low 16 bits are kept, and they are read as signed: 0x12345 becomes 0x2345, and 0xFFFF
  // becomes -1.
  return com::Make<CCatalogEntry>(core, std::move(name), std::move(title), clsid,
                                  static_cast<SHORT>(record.manId & 0xFFFF),
                                  static_cast<SHORT>(record.libraryId & 0xFFFF));
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Digits [first, first + count) of the text as one number; E_FAIL on a non-hex digit.
HRESULT ParseHexDigits(std::u16string_view text, std::size_t first, std::size_t count, std::uint32_t* value) {
  // The caller must keep first + count within the text and count at most 8, or the digits no
  // longer fit in 32 bits.
  std::uint32_t v = 0;
  for (std::size_t i = first; i < first + count; ++i) {
    const int d = HexValue(text[i]);
    if (d < 0) return E_FAIL;
    // For "1aF" v goes 1, then 1 * 16 + 10 = 26, then 26 * 16 + 15 = 431.
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  *value = v;
  return S_OK;
}

}  // namespace

// --- CCatalogEntry ---------------------------------------------------------

HRESULT CCatalogEntry::get_Name(BSTR* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return CopyOut(name_, rval); });
}
HRESULT CCatalogEntry::get_Title(BSTR* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return CopyOut(title_, rval); });
}

HRESULT CCatalogEntry::get_ManID(SHORT* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = manId_;
    return S_OK;
  });
}

HRESULT CCatalogEntry::get_LibraryID(SHORT* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = libraryId_;
    return S_OK;
  });
}

HRESULT CCatalogEntry::CreateObject(IDispatch** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    // Held for the call: another thread may drop the core's last reference meanwhile.
    const com::ComPtr<ICore> held = core_ ? core_->Acquire() : nullptr;
    ICore* core = held.Get();
    // Null stands for two cases: the entry was made without a link, or its core is gone or going.
    if (!core) return com::ReportError(E_FAIL, kCoreReleased);
    com::ComPtr<ISupportsCatalog> component;
    HRESULT hr = CoCreateInstance(clsid_, nullptr, CLSCTX_ALL, IID_ISupportsCatalog, component.OutVoid());
    if (FAILED(hr)) return hr;
    // The component gets its core before the caller sees it. If this fails, the local pointer
    // releases the component and the caller gets the error.
    hr = component->SetCoreConnection(core);
    if (FAILED(hr)) return hr;
    // The caller receives a reference of its own; the local one is released on return.
    return component->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(rval));
  });
}

// --- CatalogBase -------------------------------------------------------------

template <class Self>
HRESULT CatalogBase<Self>::get_Count(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return entries_.Count(rval); });
}

template <class Self>
HRESULT CatalogBase<Self>::get_Item(VARIANT* index, ICatalogEntry** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return entries_.Item(index, rval); });
}

template <class Self>
HRESULT CatalogBase<Self>::get__NewEnum(IUnknown** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // The catalog never changes after loading, so a live walk sees a fixed list.
    return entries_.NewEnum(static_cast<ICatalog*>(this), rval);
  });
}

// The entry must not be null, as its name is read at once; both loaders test the result of
// MakeEntry first.
template <class Self>
void CatalogBase<Self>::Add(const com::ComPtr<CCatalogEntry>& entry) {
  entries_.Add(entry.Get(), entry->Name());
}

// The member bodies are visible only in this file, so each catalog class needs its instantiation
// here, matched by the extern declaration in the header.
template class CatalogBase<CCatalog>;
template class CatalogBase<CCatalog2>;

// --- Loaders -----------------------------------------------------------------

HRESULT ParseClsidKeyName(std::u16string_view text, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  // The length is tested first, which makes the fixed positions here and below valid: 32 digits, 4
  // hyphens and 2 braces make 38.
  if (text.size() != 38 || text[0] != u'{' || text[9] != u'-' || text[14] != u'-' || text[19] != u'-' ||
      text[24] != u'-' || text[37] != u'}')
    return E_FAIL;
  // Filled locally, so that the caller's CLSID stays unchanged when a later digit turns out bad.
  CLSID parsed;
  std::uint32_t part = 0;
  if (FAILED(ParseHexDigits(text, 1, 8, &part))) return E_FAIL;
  parsed.Data1 = part;
  if (FAILED(ParseHexDigits(text, 10, 4, &part))) return E_FAIL;
  parsed.Data2 = static_cast<std::uint16_t>(part);
  if (FAILED(ParseHexDigits(text, 15, 4, &part))) return E_FAIL;
  parsed.Data3 = static_cast<std::uint16_t>(part);
  // Where each digit pair starts. The step from 22 to 25 passes over the hyphen at 24.
  static constexpr std::size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (FAILED(ParseHexDigits(text, kBytePositions[i], 2, &part))) return E_FAIL;
    parsed.Data4[i] = static_cast<std::uint8_t>(part);
  }
  *clsid = parsed;
  return S_OK;
}

HRESULT LoadCatalogFromRegistry(CatalogBase<CCatalog2>& catalog, const std::shared_ptr<CoreLink>& core,
                                std::u16string_view keyName) {
  const std::u16string path = u"SOFTWARE\\Dravik\\QEL\\" + std::u16string(keyName);
  com::reg::Key root = com::reg::Key::Open(HKEY_LOCAL_MACHINE, path);
  // A missing key counts as nothing installed: the catalog stays empty and the load succeeds.
  if (!root) return S_OK;
  for (DWORD index = 0;; ++index) {
    char16_t keyText[kTextCapacity] = {};
    // Reset on each pass, because the call replaces the buffer's capacity with the length of the
    // name it found.
    DWORD length = kTextCapacity;
    const LONG rc = RegEnumKeyEx(root.Get(), index, keyText, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) continue;  // too long for a class id
    // Running out of subkeys ends the walk here, but so does any other error; either way the
    // entries read so far stay and the result is S_OK.
    if (rc != ERROR_SUCCESS) break;
    CLSID clsid;
    if (FAILED(ParseClsidKeyName(std::u16string_view(keyText, length), &clsid))) continue;
    com::reg::Key key = com::reg::Key::Open(root.Get(), std::u16string_view(keyText, length));
    if (!key) continue;
    CatalogRecord record;
    // The null name reads the key's default value, which holds the component's name in this
    // layout.
    if (!ReadText(key.Get(), nullptr, &record.name) || !ReadText(key.Get(), u"Title", &record.title)) continue;
    record.manId = ReadNumber(key.Get(), u"ManID");
    record.libraryId = ReadNumber(key.Get(), u"LibraryID");
    if (auto entry = MakeEntry(core, record, clsid)) catalog.Add(entry);
  }
  return S_OK;
}

HRESULT LoadCatalogFromCategories(CatalogBase<CCatalog>& catalog, const std::shared_ptr<CoreLink>& core,
                                  REFGUID category) {
  com::ComPtr<ICatInformation> categories;
  HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatInformation,
                                categories.OutVoid());
  if (FAILED(hr)) return hr;
  com::ComPtr<IEnumGUID> classes;
  CATID wanted = category;
  // One category must be implemented; the count of -1 with a null list means that categories a
  // class requires are not looked at.
  hr = categories->EnumClassesOfCategories(1, &wanted, static_cast<ULONG>(-1), nullptr, classes.Out());
  if (FAILED(hr)) return hr;
  constexpr ULONG kBatch = 64;
  CLSID batch[kBatch];
  for (;;) {
    ULONG fetched = 0;
    hr = classes->Next(kBatch, batch, &fetched);
    if (FAILED(hr)) return hr;
    for (ULONG i = 0; i < fetched; ++i) {
      const std::u16string info = u"CLSID\\" + com::FormatGuidW(batch[i], /*lowerCase=*/true) + u"\\QEL Catalog Info";
      com::reg::Key key = com::reg::Key::Open(HKEY_CLASSES_ROOT, info);
      // A class may belong to the category without having this information key; it is then left
      // out.
      if (!key) continue;
      CatalogRecord record;
      if (!ReadText(key.Get(), u"Name", &record.name) || !ReadText(key.Get(), u"Title", &record.title)) continue;
      record.manId = ReadNumber(key.Get(), u"ManID");
      record.libraryId = ReadNumber(key.Get(), u"LibraryID");
      if (auto entry = MakeEntry(core, record, batch[i])) catalog.Add(entry);
    }
    // Next gives S_FALSE when it returns fewer than it was asked for, so this test comes after the
    // batch is used. With 70 classes the first call brings 64 and S_OK, the second 6 and S_FALSE,
    // which is returned as a success code. The test for zero stops the loop if S_OK ever comes
    // with nothing.
    if (hr != S_OK || fetched == 0) return hr;
  }
}

}  // namespace qel::internal
