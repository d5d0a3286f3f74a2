/*
 * Implements the two core objects, which publish a catalog of programmers and one of libraries and
 * act as the factory for memories, parameters and lists. The shared CoreBase forwards each
 * creation call to a function in values, while the constructors of CCore and CCore2 choose where
 * the catalogs come from: component categories or registry keys. The order of construction
 * matters, since the base makes the link to the core that the derived constructors then pass to
 * the loaders. The base destructor clears that link, so entries that clients still hold can no
 * longer reach the core.
 */
#include "qel/internal/core_object.h"

#include "qel/qel_core.h"
#include "values/values.h"

namespace qel::internal {

// Runs before the body of CCore or CCore2, so link_ is set by the time they load their catalogs.
// The lambda is only stored here; its cast to Self is meant for calls made once the whole object
// exists.
template <class Self>
CoreBase<Self>::CoreBase() {
  PrependQelDirToPath();
  // The entries share one link to this core; if it cannot be made they get
  // none and refuse CreateObject.
  link_ = std::shared_ptr<CoreLink>(new (std::nothrow) CoreLink(
      static_cast<ICore*>(this), [](ICore* core) { return static_cast<Self*>(core)->TryAddRef(); }));
}

template <class Self>
CoreBase<Self>::~CoreBase() {
  // Clear waits for an Acquire in progress, and every later one returns null. Until this line the
  // link still points at the dying core, which is why Acquire takes its reference through
  // TryAddRef, which can refuse. The link is null if it could not be allocated.
  if (link_) link_->Clear();
}

// The catalog is filled once, while the core is constructed, and is not reloaded here; a component
// installed later shows up in a core created after that.
template <class Self>
HRESULT CoreBase<Self>::get_Programmers(ICatalog** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return programmers_.CopyTo(rval); });
}

template <class Self>
HRESULT CoreBase<Self>::get_Libraries(ICatalog** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return libraries_.CopyTo(rval); });
}

template <class Self>
HRESULT CoreBase<Self>::get_Version(BSTR* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // The caller frees the returned string with SysFreeString.
    if (!rval) return E_POINTER;
    *rval = SysAllocString(kCoreVersion);
    return *rval ? S_OK : E_OUTOFMEMORY;
  });
}

template <class Self>
HRESULT CoreBase<Self>::CreateMemory(IControllerInfo* ControllerInfo, IParameters* Parameters, MemoryConstants memtype,
                                     IMemory** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // The interface id must name the type that rval points to. The cast to void** hides a mismatch
    // from the compiler, here and in the other creation methods.
    return values::CreateMemoryObject(ControllerInfo, Parameters, memtype, IID_IMemory, reinterpret_cast<void**>(rval));
  });
}

template <class Self>
HRESULT CoreBase<Self>::CreateControllerInfo(BSTR Name, INT nmemories, IControllerInfo** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    return values::CreateControllerInfoObject(Name, nmemories, IID_IControllerInfo, reinterpret_cast<void**>(rval));
  });
}

template <class Self>
HRESULT CoreBase<Self>::CreateParameter(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type,
                                        BSTR Units, ICreateParameter** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    return values::CreateParameterObject(Name, Min, Max, initial, Type, Units, IID_ICreateParameter,
                                         reinterpret_cast<void**>(rval));
  });
}

template <class Self>
HRESULT CoreBase<Self>::CreateParameterList(ICreateParameters** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    return values::CreateParameterListObject(IID_ICreateParameters, reinterpret_cast<void**>(rval));
  });
}

template <class Self>
HRESULT CoreBase<Self>::CreateValueList(IValueList** rval) {
  return com::WithOwnErrorInfo(
      [&]() -> HRESULT { return values::CreateValueListObject(IID_IValueList, reinterpret_cast<void**>(rval)); });
}

template <class Self>
HRESULT CoreBase<Self>::CreateParameter2(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type,
                                         BSTR Units, LONG chan, LONG Group, LONG Subgroup, IParameter2** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // Several neighbouring arguments are LONGs, so two of them swapped would still compile; keep
    // the order in step with the values function.
    return values::CreateParameter2Object(Name, Min, Max, initial, Type, Units, chan, Group, Subgroup, IID_IParameter2,
                                          reinterpret_cast<void**>(rval));
  });
}

template <class Self>
HRESULT CoreBase<Self>::CreateParamGroupList(IParamGroups** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    return values::CreateParamGroupListObject(IID_IParamGroups, reinterpret_cast<void**>(rval));
  });
}

template <class Self>
HRESULT CoreBase<Self>::CreateTextList(ITextList** rval) {
  return com::WithOwnErrorInfo(
      [&]() -> HRESULT { return values::CreateTextListObject(IID_ITextList, reinterpret_cast<void**>(rval)); });
}

template <class Self>
HRESULT CoreBase<Self>::CreateFastValueList(LONG n, DOUBLE* data, IValueList** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // Both n and data are handed on as given; this method neither checks nor copies them.
    return values::CreateFastValueListObject(n, data, IID_IValueList, reinterpret_cast<void**>(rval));
  });
}

template <class Self>
HRESULT CoreBase<Self>::CreateFastTextList(LONG n, BSTR* data, ITextList** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    return values::CreateFastTextListObject(n, data, IID_ITextList, reinterpret_cast<void**>(rval));
  });
}

template <class Self>
HRESULT CoreBase<Self>::CreateParameter3(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type,
                                         BSTR Units, LONG chan, LONG Group, LONG Subgroup, LONG pid,
                                         VARIANT_BOOL trimmercomp, LONG AssignedToTrimmer, IParameter3** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    return values::CreateParameter3Object(Name, Min, Max, initial, Type, Units, chan, Group, Subgroup, pid, trimmercomp,
                                          AssignedToTrimmer, IID_IParameter3, reinterpret_cast<void**>(rval));
  });
}

// The template bodies are visible only in this file, so a further core class would need its own
// line here.
template class CoreBase<CCore>;
template class CoreBase<CCore2>;

CCore::CCore() {
  // A catalog that cannot be made stays null; one whose loading failed keeps
  // what it read. Neither fails the core.
  if (auto catalog = com::Make<CCatalog>()) {
    // The link may be null at this point. The entries then still show their names and numbers, and
    // only CreateObject is refused.
    LoadCatalogFromCategories(*catalog, link_, CATID_QelControllerComponents);
    programmers_ = catalog;
  }
  // Loaded independently of the programmers, so a failure there does not take the libraries away.
  if (auto catalog = com::Make<CCatalog>()) {
    LoadCatalogFromCategories(*catalog, link_, CATID_QelProductLibraries);
    libraries_ = catalog;
  }
}

CCore2::CCore2() {
  if (auto catalog = com::Make<CCatalog2>()) {
    // The text is the last part of the registry path. If that key does not exist, the catalog is
    // present but empty, not null.
    LoadCatalogFromRegistry(*catalog, link_, u"Programmers");
    programmers_ = catalog;
  }
  if (auto catalog = com::Make<CCatalog2>()) {
    LoadCatalogFromRegistry(*catalog, link_, u"Libraries");
    libraries_ = catalog;
  }
}

}  // namespace qel::internal

namespace qel {

// The argument is built first, so both catalogs are loaded before iid is even looked at.
HRESULT CreateCore2Object(REFIID iid, void** out) { return com::QueryNew(com::Make<internal::CCore2>(), iid, out); }
// The calling thread must have initialized COM. Otherwise the category manager cannot be created,
// and since the constructor ignores the loaders' results, the core comes up with empty catalogs
// and no error.
HRESULT CreateCoreObject(REFIID iid, void** out) { return com::QueryNew(com::Make<internal::CCore>(), iid, out); }

}  // namespace qel
