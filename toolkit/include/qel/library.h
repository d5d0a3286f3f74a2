// The product library interfaces: what the libraries' catalog entries create.
// The fitting program picks a library by ManID and LibraryID and takes its
// product from Products.
#pragma once

#include "com/com.h"
#include "qel/core.h"
#include "qel/products.h"

struct ILibrary : ISupportsCatalog {
  static constexpr GUID kIID = com::Guid("{1BC285B5-A10E-11D3-B796-00104B6EFA25}");
  using Base = ISupportsCatalog;
  virtual HRESULT get_Name(BSTR* rval) = 0;
  virtual HRESULT get_Version(BSTR* rval) = 0;
  virtual HRESULT get_Title(BSTR* rval) = 0;
  // Null until a core has been connected.
  virtual HRESULT get_Products(IProducts** rval) = 0;
};

struct ILibrary2 : ILibrary {
  static constexpr GUID kIID = com::Guid("{BF584D3D-D971-4C2F-9016-6444317E1C54}");
  using Base = ILibrary;
  virtual HRESULT get_ManID(SHORT* rval) = 0;
  virtual HRESULT get_LibraryID(SHORT* rval) = 0;
};

inline constexpr const GUID& IID_ILibrary = ILibrary::kIID;
inline constexpr const GUID& IID_ILibrary2 = ILibrary2::kIID;

COM_DISPATCH_TABLE(ILibrary, com::DispGet<&ILibrary::get_Name>(u"Name", 0),
                   com::DispGet<&ILibrary::get_Version>(u"Version", 0x60030001),
                   com::DispGet<&ILibrary::get_Title>(u"Title", 0x60030002),
                   com::DispGet<&ILibrary::get_Products>(u"Products", 0x60030003))
COM_DISPATCH_TABLE(ILibrary2, com::DispGet<&ILibrary2::get_ManID>(u"ManID", 0x60040000),
                   com::DispGet<&ILibrary2::get_LibraryID>(u"LibraryID", 0x60040001))
