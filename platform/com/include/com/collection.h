// The keyed collection every collection of the toolkit shares: Count, Item by
// position or by name, and _NewEnum over the live elements.
//
// The index rule: VT_I2, VT_I4, VT_R4 and VT_R8, by value or by reference
// (also inside a by-reference VARIANT), give a 0-based position, a floating
// value truncated toward zero; a position that is negative or not below the
// count fails with "Index out of bounds.". VT_BSTR (by value or by reference)
// gives a name compared exactly; no match fails with "Element not found.", a
// null or uncopyable name with "Invalid string index." (all E_FAIL with error
// information). A missing index or a by-reference index without its pointer
// is E_POINTER; every other type 0x800A0005 with the error information left
// alone.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "com/enumerator.h"
#include "com/errorinfo.h"
#include "com/object.h"

namespace com {

inline constexpr std::u16string_view kIndexOutOfBounds = u"Index out of bounds.";
inline constexpr std::u16string_view kElementNotFound = u"Element not found.";
inline constexpr std::u16string_view kInvalidStringIndex = u"Invalid string index.";

struct KeyedIndex {
  bool byName = false;
  std::size_t position = 0;
  std::u16string name;
};

// Reads an Item index against a collection of `count` elements.
COM_API HRESULT ResolveKeyedIndex(const VARIANT* index, std::size_t count, KeyedIndex* out);
// E_FAIL with "Element not found.".
COM_API HRESULT ElementNotFound();

// `Face` is the interface an element is handed out by (for an implementation
// class that answers several).
template <class Element, class Face = Element>
class KeyedCollection {
 public:
  // Which element a name added more than once finds.
  enum class Repeated { kLatest, kFirst };
  explicit KeyedCollection(Repeated repeated = Repeated::kLatest) : repeated_(repeated) {}

  // Appends `element` (held) and indexes it under `name`; E_OUTOFMEMORY leaves
  // the collection as it was.
  HRESULT Add(Element* element, std::u16string_view name) {
    try {
      elements_.reserve(elements_.size() + 1);
      std::u16string key(name);
      if (repeated_ == Repeated::kLatest)
        byName_.insert_or_assign(std::move(key), element);
      else
        byName_.emplace(std::move(key), element);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    elements_.emplace_back(element);
    return S_OK;
  }
  // Appends without a name; for collections that keep their own name index.
  HRESULT Append(Element* element) {
    try {
      elements_.emplace_back(element);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  // Takes back the last Append (not an Add: its name would stay indexed).
  void RemoveLast() {
    if (!elements_.empty()) elements_.pop_back();
  }
  void Clear() {
    byName_.clear();
    elements_.clear();
  }

  std::size_t size() const { return elements_.size(); }
  Element* operator[](std::size_t i) const { return elements_[i].Get(); }

  HRESULT Count(LONG* rval) const {
    if (!rval) return E_POINTER;
    *rval = static_cast<LONG>(elements_.size());
    return S_OK;
  }

  // Item by the collection's own name index.
  template <class Out>
  HRESULT Item(const VARIANT* index, Out** rval) const {
    return Item(index, rval, [this](const std::u16string& name) -> Element* {
      const auto found = byName_.find(name);
      return found == byName_.end() ? nullptr : found->second;
    });
  }
  // Item with the caller's lookup by name (Element* from const std::u16string&).
  template <class Out, class Lookup>
  HRESULT Item(const VARIANT* index, Out** rval, Lookup&& byName) const {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    KeyedIndex key;
    if (HRESULT hr = ResolveKeyedIndex(index, elements_.size(), &key); FAILED(hr)) return hr;
    Element* element = key.byName ? byName(key.name) : elements_[key.position].Get();
    if (!element) return ElementNotFound();
    *rval = static_cast<Face*>(element);
    (*rval)->AddRef();
    return S_OK;
  }

  // _NewEnum: an enumerator that holds `owner` (the object this collection
  // lives in) and reads the live elements.
  HRESULT NewEnum(IUnknown* owner, IUnknown** rval) const {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    std::shared_ptr<EnumSource> source;
    try {
      source = std::make_shared<LiveEnumSource>(
          ComPtr<IUnknown>(owner), [this] { return static_cast<ULONG>(elements_.size()); },
          [this](ULONG i, VARIANT* out) { return InterfaceToVariant(static_cast<Face*>(elements_[i].Get()), out); });
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return NewEnumerator(std::move(source), rval);
  }

 private:
  Repeated repeated_;
  std::vector<ComPtr<Element>> elements_;
  std::map<std::u16string, Element*, std::less<>> byName_;
};

}  // namespace com
