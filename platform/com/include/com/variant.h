// VARIANT, SAFEARRAY and the automation interfaces (IDispatch, IEnumVARIANT).
#pragma once

#include <utility>

#include "com/bstr.h"
#include "com/unknown.h"

// The low twelve bits hold one base type, and VT_ARRAY and VT_BYREF are flags added on top. A LONG
// passed by reference is therefore VT_I4 | VT_BYREF, 0x4003, and clearing VT_BYREF gives VT_I4
// back.
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct IDispatch;
struct SAFEARRAY;
struct VARIANT;

struct CY {
  LONGLONG int64;
};

// The vt field decides which union member may be read; with VT_BYREF set it is one of the
// pointers. A plain struct assignment duplicates the bits only, so two VARIANTs then hold the same
// string or interface pointer and just one of them may be cleared.
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    INT* pintVal;
    UINT* puintVal;
    void* byref;
  };
};
using VARIANTARG = VARIANT;

// Valid indices run from lLbound to lLbound + cElements - 1: five elements with lower bound 1 are
// indexed 1 to 5.
struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

// Bounds are kept in declaration order: rgsabound[0] is dimension 1.
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  // Declared with one entry, but cDims tells how many follow in memory. With more than one
  // dimension the descriptor is larger than sizeof(SAFEARRAY), so copying it by value loses
  // bounds.
  SAFEARRAYBOUND rgsabound[1];
};

constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;

COM_API void VariantInit(VARIANT* v);
COM_API HRESULT VariantClear(VARIANT* v);
COM_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Copies, following one level of VT_BYREF.
COM_API HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Numeric, boolean and string conversions (dest may equal src).
COM_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

COM_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
COM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
COM_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
COM_API UINT SafeArrayGetDim(SAFEARRAY* array);
COM_API UINT SafeArrayGetElemsize(SAFEARRAY* array);
COM_API HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
COM_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
COM_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
COM_API HRESULT SafeArrayLock(SAFEARRAY* array);
COM_API HRESULT SafeArrayUnlock(SAFEARRAY* array);
COM_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
COM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// indices: one per dimension, in declaration order.
COM_API HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, const LONG* indices, void** element);
COM_API HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value);
COM_API HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* value);
// Changes the element count of the last dimension; shrinking frees the cut elements.
COM_API HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* lastBound);
COM_API HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);

struct DISPPARAMS {
  VARIANTARG* rgvarg;  // arguments in reverse order
  // DispatchInvoke accepts a single entry here, DISPID_PROPERTYPUT, and only when the flags ask
  // for a put or putref. Other named arguments end in DISP_E_NONAMEDARGS.
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

// DispatchInvoke overwrites the whole struct without freeing strings already in it, so pass one
// that owns nothing. The receiver frees the strings it gets back. An argument failure such as
// DISP_E_BADPARAMCOUNT leaves the struct untouched.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  void* pfnDeferredFillIn;
  SCODE scode;
};

// These are bits and may be combined. When DispatchInvoke finds both a method and a property get
// that match the flags, the get wins; a property put member also answers a putref.
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;

// The runtime's type information: the members of one dispatch interface.
struct ITypeInfo : IUnknown {
  static constexpr GUID kIID = com::Guid("{00020401-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT GetGuid(GUID* iid) = 0;
  virtual HRESULT GetMemberCount(UINT* count) = 0;
  // The index-th member (the interface's bases first): its name, dispid and invoke kind.
  virtual HRESULT GetMember(UINT index, BSTR* name, DISPID* dispid, WORD* kind) = 0;
  // In the runtime's TypeInfo only names[0] is looked up, ignoring ASCII case. A count above 1
  // returns DISP_E_UNKNOWNNAME even when dispids[0] was found.
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* dispids) = 0;
};

struct IDispatch : IUnknown {
  static constexpr GUID kIID = com::Guid("{00020400-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) = 0;
  // DispatchInvoke initializes a non-null result without clearing it first, so a value the caller
  // left there would leak.
  virtual HRESULT Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* argError) = 0;
};

struct IEnumVARIANT : IUnknown {
  static constexpr GUID kIID = com::Guid("{00020404-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumVARIANT** copy) = 0;
};

inline constexpr const GUID& IID_IDispatch = IDispatch::kIID;
inline constexpr const GUID& IID_IEnumVARIANT = IEnumVARIANT::kIID;

namespace com {

// Owns one VARIANT.
class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  Variant(const VARIANT& other) {
    // The storage is still raw here; VariantCopy releases what its destination holds, so vt must
    // be valid first.
    VariantInit(this);
    VariantCopy(this, &other);
  }
  Variant(const Variant& other) : Variant(static_cast<const VARIANT&>(other)) {}
  Variant(Variant&& other) noexcept {
    *static_cast<VARIANT*>(this) = other;
    // The payload now belongs to this object. Without the reset, both destructors would free the
    // same string or release the same reference.
    VariantInit(&other);
  }
  Variant& operator=(const Variant& other) {
    if (this != &other) VariantCopy(this, &other);
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    // On self-move, the clear below would destroy the value before it could be taken over.
    if (this != &other) {
      VariantClear(this);
      *static_cast<VARIANT*>(this) = other;
      VariantInit(&other);
    }
    return *this;
  }
  ~Variant() { VariantClear(this); }

  static Variant I2(SHORT v) { return Make(VT_I2, [&](VARIANT& x) { x.iVal = v; }); }
  static Variant I4(LONG v) { return Make(VT_I4, [&](VARIANT& x) { x.lVal = v; }); }
  static Variant R4(FLOAT v) { return Make(VT_R4, [&](VARIANT& x) { x.fltVal = v; }); }
  static Variant R8(DOUBLE v) { return Make(VT_R8, [&](VARIANT& x) { x.dblVal = v; }); }
  static Variant Bool(bool v) { return Make(VT_BOOL, [&](VARIANT& x) { x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }); }
  // The text is copied by length, so embedded zero characters survive. If the allocation fails,
  // the result is still VT_BSTR, with a null string.
  static Variant Str(std::u16string_view v) {
    return Make(VT_BSTR, [&](VARIANT& x) { x.bstrVal = SysAllocStringLen(v.data(), static_cast<UINT>(v.size())); });
  }
  static Variant Unknown(IUnknown* p) {
    // The variant needs its own reference because clearing it releases one; the caller's reference
    // stays with the caller.
    if (p) p->AddRef();
    return Make(VT_UNKNOWN, [&](VARIANT& x) { x.punkVal = p; });
  }
  static Variant Dispatch(IDispatch* p);
  // The pointer is borrowed: clearing the variant does not free the target, which must outlive
  // every use of it.
  static Variant ByRef(VARTYPE vt, void* p) { return Make(VARTYPE(vt | VT_BYREF), [&](VARIANT& x) { x.byref = p; }); }

  void Clear() { VariantClear(this); }
  // Releases the old value before a callee writes a new one, since callees such as DispatchInvoke
  // overwrite without clearing.
  VARIANT* Out() {
    VariantClear(this);
    return this;
  }
  // Ownership passes to the returned plain VARIANT, which has no destructor; the receiver must
  // call VariantClear.
  VARIANT Detach() {
    VARIANT v = *this;
    VariantInit(this);
    return v;
  }

 private:
  template <class F>
  static Variant Make(VARTYPE vt, F fill) {
    Variant v;
    v.vt = vt;
    fill(v);
    return v;
  }
};

inline Variant Variant::Dispatch(IDispatch* p) {
  if (p) p->AddRef();
  return Make(VT_DISPATCH, [&](VARIANT& x) { x.pdispVal = p; });
}

// Owns one SAFEARRAY.
class SafeArray {
 public:
  SafeArray() = default;
  // Takes over the array, which must not be destroyed elsewhere. Being explicit keeps a raw
  // pointer from silently becoming owned.
  explicit SafeArray(SAFEARRAY* a) : a_(a) {}
  // A copy would leave two owners destroying one array; ownership moves by construction or Detach
  // instead.
  SafeArray(const SafeArray&) = delete;
  SafeArray& operator=(const SafeArray&) = delete;
  SafeArray(SafeArray&& o) noexcept : a_(std::exchange(o.a_, nullptr)) {}
  ~SafeArray() {
    if (a_) SafeArrayDestroy(a_);
  }
  SAFEARRAY* Get() const { return a_; }
  SAFEARRAY** Out() {
    // The member is null before its address is handed out, so a callee that fails without writing
    // leaves nothing for the destructor to destroy twice.
    if (a_) SafeArrayDestroy(std::exchange(a_, nullptr));
    return &a_;
  }
  SAFEARRAY* Detach() { return std::exchange(a_, nullptr); }

 private:
  SAFEARRAY* a_ = nullptr;
};

}  // namespace com
