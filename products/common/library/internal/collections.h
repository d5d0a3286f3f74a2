// The products and graphs collections: filled once by their owner, then only
// counted, indexed and enumerated.
#pragma once

#include "com/collection.h"
#include "com/object.h"
#include "internal/graph.h"
#include "qel/graphs.h"
#include "qel/products.h"

namespace veltaro3 {

// Elements are indexed under the Name they report; a repeated name finds the
// later element.
template <class Derived, class Collection, class Element, class Face>
class CItemCollection : public com::Object<Derived, Collection> {
 public:
  HRESULT Add(Element* item) {
    com::BStr name;
    if (HRESULT hr = static_cast<Face*>(item)->get_Name(name.Out()); FAILED(hr)) return hr;
    return items_.Add(item, com::View(name.Get()));
  }
  std::size_t size() const { return items_.size(); }
  Element* at(std::size_t i) const { return items_[i]; }

  HRESULT get_Count(LONG* rval) override { return items_.Count(rval); }
  HRESULT get_Item(VARIANT* index, Face** rval) override { return items_.Item(index, rval); }
  HRESULT get__NewEnum(IUnknown** rval) override {
    return items_.NewEnum(static_cast<Collection*>(static_cast<Derived*>(this)), rval);
  }

 private:
  com::KeyedCollection<Element, Face> items_;
};

class CProducts final : public CItemCollection<CProducts, IProducts, IProduct, IProduct> {};
class CGraphs final : public CItemCollection<CGraphs, IGraphs, CGraph, IGraph> {};

}  // namespace veltaro3
