/*
 * Implements the COM objects of a configuration tree: a config holds elements, and an element
 * holds a name, one typed value, a list of attributes and further elements. Each collection keeps
 * its entries in order of adding and beside them an index by name, and both must change together.
 * The interface methods run inside com::WithOwnErrorInfo and turn a failed allocation into
 * E_OUTOFMEMORY, as no exception may cross a COM boundary. Objects with parts are built through
 * their Create functions.
 */
#include "objects.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "messages.h"

namespace cotrel {
namespace {

// An object without a name gives S_OK and a null BSTR, while an empty name gives an allocated
// empty one. The caller frees the result.
HRESULT CopyName(const Name& name, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!name) return S_OK;
  *out = SysAllocStringLen(name->data(), static_cast<UINT>(name->size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// For an owner named gain the text reads "gain: The value has not yet been assigned. [Cotrel]";
// without a name it starts at the colon.
HRESULT ValueError(const Name& owner, Message message) {
  std::u16string text;
  try {
    text = owner.value_or(std::u16string()) + u": " + MessageText(message);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return com::ReportError(QEL_E_DEVICE, text, IID_ICVConfig, kErrorSource);
}

// A double as a 32-bit integer, truncated toward zero; values beyond the range
// saturate and NaN gives 0, so that no conversion is undefined.
LONG TruncateToLong(DOUBLE value) {
  // Must come first: NaN fails both comparisons below and would reach the cast, which is undefined
  // for it.
  if (std::isnan(value)) return 0;
  // 2.9 gives 2, -2.9 gives -2, and 3e9 gives 2147483647.
  if (value <= static_cast<DOUBLE>(std::numeric_limits<LONG>::min())) return std::numeric_limits<LONG>::min();
  if (value >= static_cast<DOUBLE>(std::numeric_limits<LONG>::max())) return std::numeric_limits<LONG>::max();
  return static_cast<LONG>(value);
}

// Adds the reference that the caller has to release. A null item is passed on as null with S_OK.
template <class T>
HRESULT HandOut(T* item, T** out) {
  *out = item;
  if (item) item->AddRef();
  return S_OK;
}

}  // namespace

// A null BSTR means no name, which is distinct from an empty name. The copy may throw bad_alloc,
// so callers catch it.
Name NameFrom(BSTR text) {
  if (!text) return std::nullopt;
  return std::u16string(com::View(text));
}

// --- TypedValue

HRESULT TypedValue::PutString(BSTR value) {
  try {
    // The type changes only after the copy succeeded; if memory runs out, the former value and
    // type remain.
    string_.assign(com::View(value));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  type_ = cvString;
  return S_OK;
}

// Only type_ decides which field is read. Clearing the string drops text that could no longer be
// reached.
void TypedValue::PutInt(LONG value) {
  string_.clear();
  int_ = value;
  type_ = cvInt;
}

void TypedValue::PutDouble(DOUBLE value) {
  string_.clear();
  double_ = value;
  type_ = cvDouble;
}

// Numbers are not turned into text: an integer or a double gives the conversion error, and a value
// never set gives the error for unassigned values.
HRESULT TypedValue::GetString(const Name& owner, BSTR* out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  switch (type_) {
    case cvString:
      *out = SysAllocStringLen(string_.data(), static_cast<UINT>(string_.size()));
      return *out ? S_OK : E_OUTOFMEMORY;
    case cvEmpty: return ValueError(owner, Message::kNotAssigned);
    default: return ValueError(owner, Message::kNoConversion);
  }
}

// A stored double is cut toward zero, so 2.9 reads as 2, while the stored value keeps its
// fraction. Text is not parsed, not even "5", and on an error the output is left untouched.
HRESULT TypedValue::GetInt(const Name& owner, LONG* out) const {
  if (!out) return E_POINTER;
  switch (type_) {
    case cvInt: *out = int_; return S_OK;
    case cvDouble: *out = TruncateToLong(double_); return S_OK;
    case cvEmpty: return ValueError(owner, Message::kNotAssigned);
    default: return ValueError(owner, Message::kNoConversion);
  }
}

HRESULT TypedValue::GetDouble(const Name& owner, DOUBLE* out) const {
  if (!out) return E_POINTER;
  switch (type_) {
    // Exact for every value, since a double holds any 32-bit integer without rounding.
    case cvInt: *out = static_cast<DOUBLE>(int_); return S_OK;
    case cvDouble: *out = double_; return S_OK;
    case cvEmpty: return ValueError(owner, Message::kNotAssigned);
    default: return ValueError(owner, Message::kNoConversion);
  }
}

// --- NameValuePair

HRESULT CCVNameValuePair::get_Name(BSTR* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return CopyName(name_, rval); });
}

// Changes the pair alone. A list holding it still finds it under the key given when it was added.
HRESULT CCVNameValuePair::put_Name(BSTR value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    try {
      name_ = NameFrom(value);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  });
}

// The current name is passed along for the text of a possible error.
HRESULT CCVNameValuePair::get_StringValue(BSTR* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return value_.GetString(name_, rval); });
}
HRESULT CCVNameValuePair::put_StringValue(BSTR value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return value_.PutString(value); });
}
HRESULT CCVNameValuePair::get_IntValue(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return value_.GetInt(name_, rval); });
}

HRESULT CCVNameValuePair::put_IntValue(LONG value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    value_.PutInt(value);
    return S_OK;
  });
}

HRESULT CCVNameValuePair::get_DoubleValue(DOUBLE* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return value_.GetDouble(name_, rval); });
}

HRESULT CCVNameValuePair::put_DoubleValue(DOUBLE value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    value_.PutDouble(value);
    return S_OK;
  });
}

// Succeeds for an unset value too, with cvEmpty, so a caller can ask for the type before a read
// that would fail.
HRESULT CCVNameValuePair::get_ValueType(CVVariantTypeConstants* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = value_.Type();
    return S_OK;
  });
}

// --- NameValuePairList

HRESULT CCVNameValuePairList::get_Count(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return pairs_.Count(rval); });
}

HRESULT CCVNameValuePairList::get_Item(VARIANT* index, ICVNameValuePair** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // Called for an index given as a name; null means no such pair. With duplicate names it finds
    // the pair added last.
    return pairs_.Item(index, rval, [this](const std::u16string& name) -> CCVNameValuePair* {
      const auto found = index_.find(Name(name));
      return found == index_.end() ? nullptr : found->second;
    });
  });
}

HRESULT CCVNameValuePairList::get__NewEnum(IUnknown** rval) {
  return com::WithOwnErrorInfo(
      [&]() -> HRESULT { return pairs_.NewEnum(static_cast<ICVNameValuePairList*>(this), rval); });
}

// Names and fills the new pair before it joins the list, so a failure up to that point leaves the
// list unchanged.
template <class Fill>
HRESULT CCVNameValuePairList::AddPair(BSTR key, Fill fill) {
  auto pair = com::Make<CCVNameValuePair>();
  if (!pair) return E_OUTOFMEMORY;
  HRESULT hr = pair->put_Name(key);
  if (FAILED(hr)) return hr;
  hr = fill(pair->Value());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = pairs_.Append(pair.Get()))) return hr;
  try {
    // Adding a=1 and then a=2 leaves two pairs in the count, but the index now leads to the
    // second.
    index_.insert_or_assign(NameFrom(key), pair.Get());
  } catch (const std::bad_alloc&) {
    // Takes the pair out again, so that none is in the list without being in the index.
    pairs_.RemoveLast();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CCVNameValuePairList::AddString(BSTR key, BSTR value) {
  return com::WithOwnErrorInfo(
      [&]() -> HRESULT { return AddPair(key, [&](TypedValue& v) { return v.PutString(value); }); });
}

HRESULT CCVNameValuePairList::AddInt(BSTR key, LONG value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    return AddPair(key, [&](TypedValue& v) {
      v.PutInt(value);
      return S_OK;
    });
  });
}

HRESULT CCVNameValuePairList::AddDouble(BSTR key, DOUBLE value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    return AddPair(key, [&](TypedValue& v) {
      v.PutDouble(value);
      return S_OK;
    });
  });
}

// An unknown key is no failure: the result is S_OK with a null pointer, which the caller must
// test.
HRESULT CCVNameValuePairList::Find(BSTR key, ICVNameValuePair** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    try {
      auto found = index_.find(NameFrom(key));
      if (found != index_.end()) return HandOut<ICVNameValuePair>(found->second, rval);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  });
}

// --- Elements

CCVElements::CCVElements() : cursor_(index_.end()) {}

HRESULT CCVElements::get_Count(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return elements_.Count(rval); });
}

// By name: the first element added under it.
HRESULT CCVElements::get_Item(VARIANT* index, ICVElement** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    return elements_.Item(index, rval, [this](const std::u16string& name) -> ICVElement* {
      const Name key(name);
      // Equal names stand in order of adding, and lower_bound gives the first of them, which find
      // doesn't promise. For a missing name it stops at the next greater one, hence the
      // comparison.
      const auto first = index_.lower_bound(key);
      return first == index_.end() || first->first != key ? nullptr : first->second;
    });
  });
}

HRESULT CCVElements::get__NewEnum(IUnknown** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return elements_.NewEnum(static_cast<ICVElements*>(this), rval); });
}

// Starts a search whose position is kept in the collection itself, so there is one search at a
// time and a new FindFirst replaces the one under way.
HRESULT CCVElements::FindFirst(BSTR key, ICVElement** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    try {
      searchKey_ = NameFrom(key);
    } catch (const std::bad_alloc&) {
      // Ends the search, so that a following FindNext doesn't go on from an old position.
      cursor_ = index_.end();
      return E_OUTOFMEMORY;
    }
    cursor_ = index_.lower_bound(searchKey_);
    return FindNext(rval);
  });
}

// Gives S_OK and null when the run is over, and also before any FindFirst, as the cursor starts at
// the end.
HRESULT CCVElements::FindNext(ICVElement** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    // The run ends at the first element of another name; elements added under
    // the key meanwhile sit before that point and are still reached.
    if (cursor_ == index_.end() || cursor_->first != searchKey_) return S_OK;
    // With the names a, b, b, c a search for b gives the first b, then the second; the cursor then
    // stands on c and the next call gives null. Adding to a multimap leaves the cursor valid.
    ICVElement* found = (cursor_++)->second;
    return HandOut(found, rval);
  });
}

// The name is read once, at this moment, through the interface. Renaming the element later doesn't
// move it in the index.
HRESULT CCVElements::Add(ICVElement* elt) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!elt) return E_POINTER;
    com::BStr name;
    HRESULT hr = elt->get_Name(name.Out());
    if (FAILED(hr)) return hr;
    if (FAILED(hr = elements_.Append(elt))) return hr;
    try {
      // multimap places an equal key after the existing ones.
      index_.emplace(NameFrom(name.Get()), elt);
    } catch (const std::bad_alloc&) {
      // Undoes the append, since an element missing from the index could be reached by position
      // but not by name.
      elements_.RemoveLast();
      return E_OUTOFMEMORY;
    }
    return S_OK;
  });
}

HRESULT CCVElements::AddNewElement(BSTR name, ICVElement** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    com::ComPtr<CCVElement> element;
    HRESULT hr = CCVElement::Create(&element);
    if (FAILED(hr)) return hr;
    // The name has to be set before Add, which reads it to place the element in the index.
    hr = element->put_Name(name);
    if (FAILED(hr)) return hr;
    hr = Add(element.Get());
    // On this and the earlier failures the local pointer releases the element and the caller gets
    // null. On success Detach passes the local reference to the caller.
    if (FAILED(hr)) return hr;
    *rval = element.Detach();
    return hr;
  });
}

// --- Element

HRESULT CCVElement::Create(com::ComPtr<CCVElement>* out) {
  // Both collections are made up front, so an element from Create always has them and the getters
  // need no test for null.
  auto element = com::Make<CCVElement>();
  if (!element) return E_OUTOFMEMORY;
  element->attrs_ = com::Make<CCVNameValuePairList>();
  element->contents_ = com::Make<CCVElements>();
  // If one part is missing, the half-built element is released here and out is not touched.
  if (!element->attrs_ || !element->contents_) return E_OUTOFMEMORY;
  *out = std::move(element);
  return S_OK;
}

HRESULT CCVElement::get_Name(BSTR* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return CopyName(name_, rval); });
}

HRESULT CCVElement::put_Name(BSTR value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    try {
      name_ = NameFrom(value);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  });
}

// Gives the element's own list, not a copy, so changes made through it show in the element.
HRESULT CCVElement::get_Attrs(ICVNameValuePairList** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    return HandOut<ICVNameValuePairList>(attrs_.Get(), rval);
  });
}

HRESULT CCVElement::get_StringData(BSTR* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return value_.GetString(name_, rval); });
}
HRESULT CCVElement::put_StringData(BSTR value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return value_.PutString(value); });
}
HRESULT CCVElement::get_IntData(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return value_.GetInt(name_, rval); });
}

HRESULT CCVElement::put_IntData(LONG value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    value_.PutInt(value);
    return S_OK;
  });
}

HRESULT CCVElement::get_DoubleData(DOUBLE* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return value_.GetDouble(name_, rval); });
}

HRESULT CCVElement::put_DoubleData(DOUBLE value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    value_.PutDouble(value);
    return S_OK;
  });
}

HRESULT CCVElement::get_DataType(CVVariantTypeConstants* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = value_.Type();
    return S_OK;
  });
}

// Shared like the attributes: elements added through the result become children of this element.
HRESULT CCVElement::get_Contents(ICVElements** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    return HandOut<ICVElements>(contents_.Get(), rval);
  });
}

// Reports a flag set through put_IsEmpty; it isn't worked out from the value or the contents.
HRESULT CCVElement::get_IsEmpty(VARIANT_BOOL* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = empty_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT CCVElement::put_IsEmpty(VARIANT_BOOL value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // Any nonzero value counts as true, so 1 is accepted and reads back as VARIANT_TRUE, which is
    // -1.
    empty_ = value != 0;
    return S_OK;
  });
}

// --- Config

HRESULT CCVConfig::Create(com::ComPtr<CCVConfig>* out) {
  // Published through out only when its contents exist too, so get_Contents of a created config
  // has a collection to give.
  auto config = com::Make<CCVConfig>();
  if (!config) return E_OUTOFMEMORY;
  config->contents_ = com::Make<CCVElements>();
  if (!config->contents_) return E_OUTOFMEMORY;
  *out = std::move(config);
  return S_OK;
}

HRESULT CCVConfig::get_Contents(ICVElements** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    return HandOut<ICVElements>(contents_.Get(), rval);
  });
}

// The new element belongs to no collection yet, unlike one from AddNewElement. The caller holds
// its only reference and must add it where it is wanted.
HRESULT CCVConfig::CreateElement(BSTR name, ICVElement** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    com::ComPtr<CCVElement> element;
    HRESULT hr = CCVElement::Create(&element);
    if (FAILED(hr)) return hr;
    hr = element->put_Name(name);
    if (FAILED(hr)) return hr;
    *rval = element.Detach();
    return S_OK;
  });
}

// --- Creation by class

HRESULT CreateConfig(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  com::ComPtr<CCVConfig> config;
  HRESULT hr = CCVConfig::Create(&config);
  if (FAILED(hr)) return hr;
  // QueryInterface takes a reference for the caller, and the local one is released on return. If
  // the interface isn't supported, that release destroys the object and the error is passed on.
  return config->QueryInterface(iid, object);
}

// Makes an element on its own, without a config and without a name, by the same steps as
// CreateConfig.
HRESULT CreateElement(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  com::ComPtr<CCVElement> element;
  HRESULT hr = CCVElement::Create(&element);
  if (FAILED(hr)) return hr;
  return element->QueryInterface(iid, object);
}

}  // namespace cotrel
