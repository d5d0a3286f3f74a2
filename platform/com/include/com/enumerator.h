// IEnumVARIANT over a collection: live (holds the collection and reads its
// current elements) or a snapshot of copied elements.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "com/object.h"

namespace com {

// What an enumerator walks: Count() elements, Item(i) copies element i.
class EnumSource {
 public:
  virtual ~EnumSource() = default;
  virtual ULONG Count() = 0;
  virtual HRESULT Item(ULONG index, VARIANT* out) = 0;
};

class EnumVariant final : public Object<EnumVariant, IEnumVARIANT> {
 public:
  EnumVariant(std::shared_ptr<EnumSource> source, ULONG position = 0)
      : source_(std::move(source)), position_(position) {}

  HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) override {
    if (!items || (count != 1 && !fetched)) return E_POINTER;
    if (fetched) *fetched = 0;
    ULONG done = 0;
    const ULONG total = source_->Count();
    while (done < count && position_ < total) {
      VariantInit(&items[done]);
      HRESULT hr = source_->Item(position_, &items[done]);
      if (FAILED(hr)) {
        for (ULONG i = 0; i <= done; ++i) VariantClear(&items[i]);
        return hr;
      }
      ++done;
      ++position_;
    }
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const ULONG total = source_->Count();
    const ULONG left = position_ < total ? total - position_ : 0;
    if (count > left) {
      position_ = total;
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT** copy) override {
    if (!copy) return E_POINTER;
    *copy = nullptr;
    auto e = Make<EnumVariant>(source_, position_);
    if (!e) return E_OUTOFMEMORY;
    *copy = e.Detach();
    return S_OK;
  }

 private:
  std::shared_ptr<EnumSource> source_;
  ULONG position_;
};

// A live source: keeps the collection alive and asks it for its elements.
class LiveEnumSource final : public EnumSource {
 public:
  LiveEnumSource(ComPtr<IUnknown> owner, std::function<ULONG()> count, std::function<HRESULT(ULONG, VARIANT*)> item)
      : owner_(std::move(owner)), count_(std::move(count)), item_(std::move(item)) {}
  ULONG Count() override { return count_(); }
  HRESULT Item(ULONG index, VARIANT* out) override { return item_(index, out); }

 private:
  ComPtr<IUnknown> owner_;
  std::function<ULONG()> count_;
  std::function<HRESULT(ULONG, VARIANT*)> item_;
};

// A snapshot: copies of the elements taken when the enumerator was made.
class SnapshotEnumSource final : public EnumSource {
 public:
  explicit SnapshotEnumSource(std::vector<Variant> items) : items_(std::move(items)) {}
  ULONG Count() override { return static_cast<ULONG>(items_.size()); }
  HRESULT Item(ULONG index, VARIANT* out) override { return VariantCopy(out, &items_[index]); }

 private:
  std::vector<Variant> items_;
};

// An interface element as an enumerator hands it out: VT_DISPATCH when it
// answers IDispatch, else VT_UNKNOWN.
inline HRESULT InterfaceToVariant(IUnknown* element, VARIANT* out) {
  VariantInit(out);
  if (!element) {
    out->vt = VT_UNKNOWN;
    out->punkVal = nullptr;
    return S_OK;
  }
  IDispatch* disp = nullptr;
  if (SUCCEEDED(element->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) && disp) {
    out->vt = VT_DISPATCH;
    out->pdispVal = disp;
    return S_OK;
  }
  element->AddRef();
  out->vt = VT_UNKNOWN;
  out->punkVal = element;
  return S_OK;
}

// Hands out a new enumerator as IUnknown for _NewEnum.
inline HRESULT NewEnumerator(std::shared_ptr<EnumSource> source, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!source) return E_OUTOFMEMORY;
  auto e = Make<EnumVariant>(std::move(source));
  if (!e) return E_OUTOFMEMORY;
  *out = static_cast<IEnumVARIANT*>(e.Detach());
  return S_OK;
}

}  // namespace com
