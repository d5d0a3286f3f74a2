// Component categories over the registry:
//   HKCR\CLSID\{clsid}\Implemented Categories\{catid}   (empty keys)
//   HKCR\CLSID\{clsid}\Required Categories\{catid}
//   HKCR\Component Categories\{catid}  "<lcid in hex>" = description
#include "category_manager.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "com/bstr.h"
#include "com/object.h"
#include "com/registry.h"

namespace com::internal {

namespace {

constexpr char16_t kImplemented[] = u"Implemented Categories";
constexpr char16_t kRequired[] = u"Required Categories";
constexpr char16_t kCategories[] = u"Component Categories";
// A count of this value switches the condition off, which differs from a count of 0, an empty list
// that is still applied.
constexpr ULONG kNoCondition = static_cast<ULONG>(-1);

// A fixed list walked by Next/Skip/Reset/Clone; clones share the list.
template <class IEnum, class T>
class ListEnumerator final : public Object<ListEnumerator<IEnum, T>, IEnum> {
 public:
  using Base = IEnum;
  // The position may equal the list's size, which means the end, but never exceeds it; Skip relies
  // on that for its subtraction.
  ListEnumerator(std::shared_ptr<const std::vector<T>> items, ULONG position)
      : items_(std::move(items)), position_(position) {}

  HRESULT Next(ULONG count, T* items, ULONG* fetched) override {
    // Only a request for a single item may leave out `fetched`, because S_OK or S_FALSE then
    // already tells whether an item came.
    if (!items || (count != 1 && !fetched)) return E_POINTER;
    ULONG done = 0;
    while (done < count && position_ < items_->size()) items[done++] = (*items_)[position_++];
    if (fetched) *fetched = done;
    // A short read still delivers what is left: with three items and position 2, Next(2) stores
    // one item, sets *fetched to 1 and returns S_FALSE.
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const ULONG left = static_cast<ULONG>(items_->size()) - position_;
    // Clamping to what is left stops at the end and avoids overflow: with three items and position
    // 1, Skip(5) moves to 3 and returns S_FALSE.
    position_ += std::min(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnum** copy) override {
    if (!copy) return E_POINTER;
    *copy = nullptr;
    // The copy starts at the current position and then moves on its own; the shared list is const,
    // so neither enumerator can disturb the other.
    auto e = Make<ListEnumerator>(items_, position_);
    if (!e) return E_OUTOFMEMORY;
    *copy = e.Detach();
    return S_OK;
  }

 private:
  std::shared_ptr<const std::vector<T>> items_;
  ULONG position_;
};

// Takes a snapshot: registry changes made after this call do not show in the enumerator. The
// caller receives the one reference that Detach gives up.
template <class IEnum, class T>
HRESULT NewListEnumerator(std::vector<T> items, IEnum** out) {
  auto shared = std::make_shared<const std::vector<T>>(std::move(items));
  auto e = Make<ListEnumerator<IEnum, T>>(std::move(shared), 0);
  if (!e) return E_OUTOFMEMORY;
  *out = e.Detach();
  return S_OK;
}

std::u16string ClassKey(const GUID& clsid) { return u"CLSID\\" + FormatGuidW(clsid); }
std::u16string CategoryKey(const GUID& catid) { return std::u16string(kCategories) + u"\\" + FormatGuidW(catid); }

// The ids named by the subkeys of `key`; names that are not ids are skipped.
std::vector<GUID> IdsUnder(std::u16string_view key) {
  std::vector<GUID> ids;
  for (const auto& name : reg::SubKeyNames(HKEY_CLASSES_ROOT, key)) {
    GUID id;
    if (TryParseGuid(ToUtf8(name), &id)) ids.push_back(id);
  }
  return ids;
}

bool Contains(const CATID* list, ULONG count, const GUID& id) {
  return std::find(list, list + count, id) != list + count;
}

// A class passes when it implements at least one of the listed categories and everything it
// requires is in the other list. Asked for implemented {A, B} and required {C}, a class that
// implements B and requires C passes; one that also requires D does not.
bool ClassPasses(const GUID& clsid, ULONG implementedCount, const CATID* implemented, ULONG requiredCount,
                 const CATID* required) {
  const std::u16string key = ClassKey(clsid);
  if (implementedCount != kNoCondition) {
    const auto has = IdsUnder(key + u"\\" + kImplemented);
    // With a count of 0 nothing can match, so no class passes.
    if (std::none_of(has.begin(), has.end(), [&](const GUID& c) { return Contains(implemented, implementedCount, c); }))
      return false;
  }
  if (requiredCount != kNoCondition) {
    const auto needs = IdsUnder(key + u"\\" + kRequired);
    // A class that requires nothing passes with any list, even an empty one.
    if (!std::all_of(needs.begin(), needs.end(), [&](const GUID& c) { return Contains(required, requiredCount, c); }))
      return false;
  }
  return true;
}

// A null list is accepted with a count of 0 or kNoCondition, since neither reads from it.
bool BadList(ULONG count, const CATID* list) { return count != kNoCondition && count > 0 && !list; }

// Texts are stored under the language id in lower-case hex without leading zeros, so 1033 (0x0409)
// becomes "409". Writing and reading both go through here and so agree on the name.
std::u16string LcidName(LCID lcid) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%x", lcid);
  return FromUtf8(buffer);
}

// The description in `lcid`, else the category's first text.
std::optional<std::u16string> Description(const GUID& catid, LCID lcid) {
  const std::u16string key = CategoryKey(catid);
  if (auto text = reg::ReadString(HKEY_CLASSES_ROOT, key, LcidName(lcid))) return text;
  reg::Key k = reg::Key::Open(HKEY_CLASSES_ROOT, key);
  char16_t name[256];
  for (DWORD i = 0; k; ++i) {
    // RegEnumValue overwrites the length with that of the name it found, so the full buffer size
    // has to be set again for each value.
    DWORD length = 256, type = 0;
    const LONG rc = RegEnumValue(k.Get(), i, name, &length, nullptr, &type, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    // Values of other types and names that do not fit the buffer are passed over, and the search
    // goes on with the next index.
    if (rc == ERROR_SUCCESS && type == REG_SZ) return reg::ReadString(HKEY_CLASSES_ROOT, key, name);
  }
  return std::nullopt;
}

HRESULT Result(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : HResultFromWin32(rc); }

// Membership is the mere presence of a key named after the category. The work stops at the first
// failure and leaves the keys already created in place.
HRESULT AddClassCategories(const GUID& clsid, const char16_t* kind, ULONG count, const CATID* catids) {
  if (count && !catids) return E_INVALIDARG;
  for (ULONG i = 0; i < count; ++i) {
    const LONG rc = reg::CreateKey(HKEY_CLASSES_ROOT, ClassKey(clsid) + u"\\" + kind + u"\\" + FormatGuidW(catids[i]));
    if (rc != ERROR_SUCCESS) return Result(rc);
  }
  return S_OK;
}

// Stops at the first failure, with the earlier removals done and the emptied-list step below not
// reached.
HRESULT RemoveClassCategories(const GUID& clsid, const char16_t* kind, ULONG count, const CATID* catids) {
  if (count && !catids) return E_INVALIDARG;
  const std::u16string list = ClassKey(clsid) + u"\\" + kind;
  for (ULONG i = 0; i < count; ++i) {
    const LONG rc = reg::DeleteTree(HKEY_CLASSES_ROOT, list + u"\\" + FormatGuidW(catids[i]));
    if (rc != ERROR_SUCCESS) return Result(rc);
  }
  // An emptied list goes too.
  if (reg::KeyExists(HKEY_CLASSES_ROOT, list) && reg::SubKeyNames(HKEY_CLASSES_ROOT, list).empty())
    return Result(reg::DeleteTree(HKEY_CLASSES_ROOT, list));
  return S_OK;
}

// Returns a NUL-terminated copy that the receiver frees with CoTaskMemFree, or null when memory
// runs out.
LPOLESTR TaskMemCopy(std::u16string_view text) {
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!out) return nullptr;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = u'\0';
  return out;
}

// Holds no state of its own: each call reads or writes the registry directly, so separate
// instances see the same categories.
class CStdComponentCategoriesMgr final : public Object<CStdComponentCategoriesMgr, ICatInformation, ICatRegister> {
 public:
  HRESULT EnumCategories(LCID lcid, IEnumCATEGORYINFO** categories) override {
    if (!categories) return E_POINTER;
    *categories = nullptr;
    std::vector<CATEGORYINFO> infos;
    for (const GUID& catid : IdsUnder(kCategories)) {
      CATEGORYINFO info{catid, lcid, {}};
      // A category without any text is still listed, with an empty description.
      const std::u16string text = Description(catid, lcid).value_or(u"");
      // szDescription holds 128 units, so longer text is cut to 127 to leave room for the NUL.
      const std::size_t n = std::min<std::size_t>(text.size(), 127);
      std::copy(text.begin(), text.begin() + n, info.szDescription);
      info.szDescription[n] = u'\0';
      infos.push_back(info);
    }
    return NewListEnumerator(std::move(infos), categories);
  }

  HRESULT GetCategoryDesc(REFCATID catid, LCID lcid, LPOLESTR* description) override {
    if (!description) return E_POINTER;
    *description = nullptr;
    // Checked apart from the text, so the caller can tell an unknown category from a known one
    // that has no description.
    if (!reg::KeyExists(HKEY_CLASSES_ROOT, CategoryKey(catid))) return CAT_E_CATIDNOEXIST;
    const auto text = Description(catid, lcid);
    if (!text) return CAT_E_NODESCRIPTION;
    *description = TaskMemCopy(*text);
    return *description ? S_OK : E_OUTOFMEMORY;
  }

  // Walks every class id under CLSID and reads its category keys anew, so the cost grows with the
  // number of registered classes.
  HRESULT EnumClassesOfCategories(ULONG implementedCount, const CATID* implemented, ULONG requiredCount,
                                  const CATID* required, IEnumCLSID** classes) override {
    if (!classes) return E_POINTER;
    *classes = nullptr;
    if (BadList(implementedCount, implemented) || BadList(requiredCount, required)) return E_INVALIDARG;
    std::vector<GUID> found;
    for (const GUID& clsid : IdsUnder(u"CLSID"))
      if (ClassPasses(clsid, implementedCount, implemented, requiredCount, required)) found.push_back(clsid);
    return NewListEnumerator(std::move(found), classes);
  }

  HRESULT IsClassOfCategories(REFCLSID clsid, ULONG implementedCount, const CATID* implemented, ULONG requiredCount,
                              const CATID* required) override {
    if (BadList(implementedCount, implemented) || BadList(requiredCount, required)) return E_INVALIDARG;
    // S_FALSE is also a success code, so callers have to compare with S_OK; SUCCEEDED would accept
    // a class that does not match.
    return ClassPasses(clsid, implementedCount, implemented, requiredCount, required) ? S_OK : S_FALSE;
  }

  HRESULT EnumImplCategoriesOfClass(REFCLSID clsid, IEnumCATID** categories) override {
    if (!categories) return E_POINTER;
    *categories = nullptr;
    return NewListEnumerator(IdsUnder(ClassKey(clsid) + u"\\" + kImplemented), categories);
  }

  HRESULT EnumReqCategoriesOfClass(REFCLSID clsid, IEnumCATID** categories) override {
    if (!categories) return E_POINTER;
    *categories = nullptr;
    return NewListEnumerator(IdsUnder(ClassKey(clsid) + u"\\" + kRequired), categories);
  }

  // Each entry writes one text under its own language id, so a category gets several languages by
  // being registered once for each. A failure leaves the earlier entries registered.
  HRESULT RegisterCategories(ULONG count, CATEGORYINFO* categories) override {
    if (count && !categories) return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i) {
      const CATEGORYINFO& info = categories[i];
      // The search for the NUL is bounded by the array, so a description that fills all 128 units
      // without one is still read within its limits.
      const std::u16string_view text(
          info.szDescription, std::find(info.szDescription, info.szDescription + 128, u'\0') - info.szDescription);
      const LONG rc = reg::WriteString(HKEY_CLASSES_ROOT, CategoryKey(info.catid), LcidName(info.lcid), text);
      if (rc != ERROR_SUCCESS) return Result(rc);
    }
    return S_OK;
  }

  // Removes the category with its texts in all languages; the keys under the classes that name it
  // are not touched.
  HRESULT UnRegisterCategories(ULONG count, CATID* catids) override {
    if (count && !catids) return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i)
      if (const LONG rc = reg::DeleteTree(HKEY_CLASSES_ROOT, CategoryKey(catids[i]))) return Result(rc);
    return S_OK;
  }

  HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) override {
    return AddClassCategories(clsid, kImplemented, count, catids);
  }
  HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) override {
    return RemoveClassCategories(clsid, kImplemented, count, catids);
  }
  HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* catids) override {
    return AddClassCategories(clsid, kRequired, count, catids);
  }
  HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* catids) override {
    return RemoveClassCategories(clsid, kRequired, count, catids);
  }
};

ClassFactory categoryManagerFactory(&CreateInstanceOf<CStdComponentCategoriesMgr>);

}  // namespace

// Hands out the one static factory under the requested interface, so activation needs no library
// for this class.
HRESULT CategoryManagerClassObject(REFIID iid, void** object) {
  return categoryManagerFactory.QueryInterface(iid, object);
}

}  // namespace com::internal
