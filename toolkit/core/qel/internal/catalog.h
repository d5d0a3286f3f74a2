// The catalogs of installed programmers and product libraries and their entries.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "com/collection.h"
#include "qel/core.h"

namespace qel::internal {

// What an entry knows of its core. The entry does not hold the core (that
// would make a cycle core -> catalog -> entry -> core); instead the core clears
// the link when it goes, so that an entry kept past its core fails cleanly.
// Acquire and Clear share a lock, so an entry in CreateObject either holds a
// reference taken before the core's last release or finds the link cleared.
class CoreLink {
 public:
  using TryAddRef = bool (*)(ICore*);
  explicit CoreLink(ICore* core, TryAddRef tryAddRef = nullptr) : core_(core), tryAddRef_(tryAddRef) {}
  com::ComPtr<ICore> Acquire() {
    std::lock_guard guard(lock_);
    if (!core_ || !tryAddRef_ || !tryAddRef_(core_)) return nullptr;
    return com::ComPtr<ICore>::Attach(core_);
  }
  void Clear() {
    std::lock_guard guard(lock_);
    core_ = nullptr;
  }

 private:
  std::mutex lock_;
  ICore* core_;
  TryAddRef tryAddRef_;
};

class CCatalogEntry final : public com::Object<CCatalogEntry, ICatalogEntry2> {
 public:
  CCatalogEntry(std::shared_ptr<CoreLink> core, com::BStr name, com::BStr title, const CLSID& clsid, SHORT manId,
                SHORT libraryId)
      : core_(std::move(core)),
        name_(std::move(name)),
        title_(std::move(title)),
        clsid_(clsid),
        manId_(manId),
        libraryId_(libraryId) {}

  HRESULT get_Name(BSTR* rval) override;
  HRESULT get_Title(BSTR* rval) override;
  HRESULT CreateObject(IDispatch** rval) override;
  HRESULT get_ManID(SHORT* rval) override;
  HRESULT get_LibraryID(SHORT* rval) override;

  std::u16string_view Name() const { return name_.View(); }
  const CLSID& Clsid() const { return clsid_; }

 private:
  std::shared_ptr<CoreLink> core_;
  com::BStr name_;
  com::BStr title_;
  CLSID clsid_;
  SHORT manId_;
  SHORT libraryId_;
};

// The data and members shared by Catalog (filled from the categories) and
// Catalog2 (filled from the registry).
template <class Self>
class CatalogBase : public com::Object<Self, ICatalog> {
 public:
  HRESULT get_Count(LONG* rval) override;
  HRESULT get_Item(VARIANT* index, ICatalogEntry** rval) override;
  HRESULT get__NewEnum(IUnknown** rval) override;

  // Appends in load order; a later entry of the same name takes the name over.
  void Add(const com::ComPtr<CCatalogEntry>& entry);

 private:
  com::KeyedCollection<CCatalogEntry, ICatalogEntry> entries_;
};

class CCatalog final : public CatalogBase<CCatalog> {};
class CCatalog2 final : public CatalogBase<CCatalog2> {};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" exactly (38 characters, braces and
// hyphens in place, hex digits of either case) to a CLSID; E_FAIL otherwise.
HRESULT ParseClsidKeyName(std::u16string_view text, CLSID* clsid);

// The catalog keys HKLM\SOFTWARE\Dravik\QEL\<keyName>\{CLSID} (read by Core2).
HRESULT LoadCatalogFromRegistry(CatalogBase<CCatalog2>& catalog, const std::shared_ptr<CoreLink>& core,
                                std::u16string_view keyName);
// The classes of a component category with their "QEL Catalog Info" (read by Core).
HRESULT LoadCatalogFromCategories(CatalogBase<CCatalog>& catalog, const std::shared_ptr<CoreLink>& core,
                                  REFGUID category);

extern template class CatalogBase<CCatalog>;
extern template class CatalogBase<CCatalog2>;

}  // namespace qel::internal
