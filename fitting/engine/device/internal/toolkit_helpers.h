// Small toolkit calls the device link repeats: each raises ToolkitError on a
// failed result.
#pragma once

#include <cstdio>
#include <string>

#include "qel/library.h"
#include "qel/products.h"
#include "toolkit_call.h"

namespace fitting::device {

// An error's own text, or its result code when it brought none.
inline std::string ErrorText(const ToolkitError& e) {
  if (!e.text().empty()) return e.text();
  char code[32];
  std::snprintf(code, sizeof code, "Device error 0x%08X.", static_cast<unsigned>(e.hr()));
  return code;
}

inline com::ComPtr<IParameter> Item(IParameters* parameters, com::Variant key) {
  com::ComPtr<IParameter> item;
  Check(parameters->get_Item(&key, item.Out()));
  return item;
}
inline com::ComPtr<IParameter> Item(IParameters* parameters, LONG position) {
  return Item(parameters, com::Variant::I4(position));
}
inline LONG Count(IParameters* parameters) {
  LONG n = 0;
  Check(parameters->get_Count(&n));
  return n;
}
inline LONG ValueOf(IParameter* parameter) {
  LONG v = 0;
  Check(parameter->get_Value(&v));
  return v;
}

inline LONG ValueOf(IMemory* memory, const char16_t* name) {
  com::ComPtr<IParameters> parameters;
  Check(memory->get_Parameters(parameters.Out()));
  return ValueOf(Item(parameters.Get(), com::Variant::Str(name)).Get());
}

inline std::string ControllerName(IControllerInfo* info) {
  com::BStr name;
  Check(info->get_Name(name.Out()));
  return com::ToUtf8(name.Get());
}
inline std::string ControllerName(IProduct* product) {
  com::ComPtr<IControllerInfo> info;
  Check(product->get_ControllerInfo(info.Out()));
  return ControllerName(info.Get());
}

inline std::string NameOf(IParameter* parameter) {
  com::BStr name;
  Check(parameter->get_Name(name.Out()));
  return com::ToUtf8(name.Get());
}

inline com::ComPtr<IParameters> IntParameters(IProduct* product) {
  com::ComPtr<IParameters> parameters;
  Check(product->get_IntParameters(parameters.Out()));
  return parameters;
}
inline com::ComPtr<IParameters> ExtParameters(IProduct* product) {
  com::ComPtr<IParameters> parameters;
  Check(product->get_ExtParameters(parameters.Out()));
  return parameters;
}

inline com::ComPtr<IGraph> FirstGraph(IProduct* product) {
  com::ComPtr<IGraphs> graphs;
  Check(product->get_Graphs(graphs.Out()));
  com::Variant first = com::Variant::I4(0);
  com::ComPtr<IGraph> graph;
  Check(graphs->get_Item(&first, graph.Out()));
  return graph;
}
// Whether the product accepts the values it holds.
inline void Prepare(IProduct* product) { Check(FirstGraph(product)->Prepare()); }

// A copy of an image (with its requests), or null for none.
inline com::ComPtr<IMemory> CopyOf(IMemory2* image) {
  com::ComPtr<IMemory> copy;
  if (image) Check(image->Copy(VARIANT_TRUE, copy.Out()));
  return copy;
}

}  // namespace fitting::device

namespace fitting::device {

// ReadEx and InitEx fill the caller's memory in place when one is given.
template <class Call>
void InPlace(com::ComPtr<IMemory>& memory, Call call) {
  IMemory* raw = memory.Get();
  Check(call(&raw));
  if (raw != memory.Get()) memory = com::ComPtr<IMemory>::Attach(raw);
}

// Mutes or unmutes the side's processor through its product; the oldest
// family's products mute through their own interface.
inline HRESULT MuteThrough(IDispatch* product, IProgrammer2* programmer, int side, bool on) {
  const auto ear = static_cast<EarConstants>(side);
  const VARIANT_BOOL value = on ? VARIANT_TRUE : VARIANT_FALSE;
  if (auto corsive = com::ComPtr<IDispatch>(product).As<ICorsiveProduct>())
    return corsive->Mute(programmer, ear, value);
  if (auto binel = com::ComPtr<IDispatch>(product).As<IBinelProduct>()) return binel->Mute(programmer, ear, value);
  return E_NOINTERFACE;
}

// A library's product by product id, as its second interface.
inline com::ComPtr<IProduct2> ProductOf(ILibrary* library, LONG productId) {
  com::ComPtr<IProducts> products;
  Check(library->get_Products(products.Out()));
  com::Variant key = com::Variant::I4(productId);
  com::ComPtr<IProduct> product;
  Check(products->get_Item(&key, product.Out()));
  auto product2 = product.As<IProduct2>();
  if (!product2) throw ToolkitError(E_NOINTERFACE, "");
  return product2;
}

// The product's image for a location: with a since image only what differs
// from it, and the since image is then replaced by one holding every page.
inline com::ComPtr<IMemory> ImageOf(IProduct2* product, LocationConstants location, LONG kind,
                                    com::ComPtr<IMemory>* since = nullptr) {
  IMemory* raw = since ? since->Get() : nullptr;
  if (raw) raw->AddRef();  // the product takes this reference over
  com::ComPtr<IMemory> image;
  const HRESULT hr = product->GetControllerMemoryEx(location, static_cast<MemoryConstants>(kind), &raw, image.Out());
  if (since)
    *since = com::ComPtr<IMemory>::Attach(raw);
  else if (raw)
    raw->Release();
  Check(hr);
  return image;
}

}  // namespace fitting::device
