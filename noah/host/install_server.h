// The host's module installation server and version object, as a
// registration program reaches them. Members are declared in the host's own
// order: the comment beside each gives its number (member 1 is the first
// after IUnknown), which is how the registration program's calls are known.
// Texts are BSTRs, numbers of modules and makers 16-bit.
#pragma once

#include "com/com.h"

// A data type is a pair of 32-bit numbers and goes into an IInstDataTypes list. The order of the
// members is the binary layout: IUnknown fills slots 0 to 2, so member 1 is slot 3 and member 4 is
// slot 6. Inserting, removing or moving a member sends later calls to the wrong function without a
// compile error.
struct IInstDataType : IUnknown {
  static constexpr GUID kIID = com::Guid("{DB58AAFA-5511-11D1-A4BD-00C04FC2A4C0}");
  using Base = IUnknown;
  virtual HRESULT get_Code(LONG* code) = 0;      // 1
  virtual HRESULT put_Code(LONG code) = 0;       // 2
  virtual HRESULT get_Format(LONG* format) = 0;  // 3
  virtual HRESULT put_Format(LONG format) = 0;   // 4
};

// A list the registration program adds to (data types, protocols, sub-modules).
template <const GUID& Iid>
struct IInstList : IUnknown {
  // The id comes from the template argument, so the lists share one layout but are separate types,
  // and a protocol list cannot be passed where a data type list is expected.
  static constexpr GUID kIID = Iid;
  using Base = IUnknown;
  virtual HRESULT get_Count(LONG* count) = 0;                 // 1
  // With a count of 3 the valid indexes are 1, 2 and 3. The item comes back as IUnknown, so the
  // caller queries it for the interface it needs and releases both references.
  virtual HRESULT get_Item(LONG index, IUnknown** item) = 0;  // 2 (from 1)
  virtual HRESULT Remove(LONG index) = 0;                     // 3
  // Any COM object fits this parameter, so the compiler does not notice an item of the wrong kind.
  virtual HRESULT Add(IUnknown* item) = 0;                    // 4
};

namespace noah::install {
// These have to be named objects with static storage, because IInstList takes its id by reference.
// Being inline, each is one object in the whole program, so a list type is the same type in every
// source file.
inline constexpr GUID kDataTypesIid = com::Guid("{DB58AAFC-5511-11D1-A4BD-00C04FC2A4C0}");
inline constexpr GUID kProtocolsIid = com::Guid("{DB58AB00-5511-11D1-A4BD-00C04FC2A4C0}");
inline constexpr GUID kSubModulesIid = com::Guid("{4E1EC629-5A6C-11D1-A4C0-00C04FC2A4C0}");
}  // namespace noah::install

using IInstDataTypes = IInstList<noah::install::kDataTypesIid>;
using IInstProtocols = IInstList<noah::install::kProtocolsIid>;
using IInstSubModules = IInstList<noah::install::kSubModulesIid>;

// A protocol carries its own list of data types, apart from the read and write lists of the module
// that holds it.
struct IInstProtocol : IUnknown {
  static constexpr GUID kIID = com::Guid("{DB58AAF8-5511-11D1-A4BD-00C04FC2A4C0}");
  using Base = IUnknown;
  virtual HRESULT get_Number(LONG* number) = 0;               // 1
  virtual HRESULT put_Number(LONG number) = 0;                // 2
  virtual HRESULT get_DataTypes(IInstDataTypes** types) = 0;  // 3
  virtual HRESULT put_DataTypes(IInstDataTypes* types) = 0;   // 4
};

// A sub-module is described by maker and number, the same 16-bit pair that a module carries.
struct IInstSubModule : IUnknown {
  static constexpr GUID kIID = com::Guid("{4E1EC627-5A6C-11D1-A4C0-00C04FC2A4C0}");
  using Base = IUnknown;
  virtual HRESULT get_Manufacturer(SHORT* number) = 0;  // 1
  // SHORT is signed and ends at 32767; 40000 would arrive as -25536.
  virtual HRESULT put_Manufacturer(SHORT number) = 0;   // 2
  virtual HRESULT get_Number(SHORT* number) = 0;        // 3
  virtual HRESULT put_Number(SHORT number) = 0;         // 4
};

// A category of modules in the host.
struct IInstCategory : IUnknown {
  static constexpr GUID kIID = com::Guid("{DB58AB03-5511-11D1-A4BD-00C04FC2A4C0}");
  using Base = IUnknown;
  // The caller owns the returned text and frees it with SysFreeString, as with the other BSTR
  // results here.
  virtual HRESULT get_Name(BSTR* name) = 0;  // 1
};

// The host's categories of modules; item 1 is where a fitting module goes.
struct IInstCategories : IUnknown {
  static constexpr GUID kIID = com::Guid("{DB58AB02-5511-11D1-A4BD-00C04FC2A4C0}");
  using Base = IUnknown;
  virtual HRESULT get_Count(LONG* count) = 0;                 // 1
  // The second underscore belongs to the name: _NewEnum is the Automation convention for a
  // collection's enumerator, which is queried for IEnumVARIANT.
  virtual HRESULT get__NewEnum(IUnknown** items) = 0;         // 2
  virtual HRESULT Find(BSTR name, IUnknown** item) = 0;       // 3
  // This is member 4, while in IInstList get_Item is member 2, so the two collections cannot stand
  // in for each other.
  virtual HRESULT get_Item(LONG index, IUnknown** item) = 0;  // 4 (from 1)
};

// Describes one module: the put members fill it, and RegisterModule takes it together with a name.
// Its lists are objects of their own, and protocols in turn hold data type lists.
struct IInstModule : IUnknown {
  static constexpr GUID kIID = com::Guid("{DB58AAF6-5511-11D1-A4BD-00C04FC2A4C0}");
  using Base = IUnknown;
  virtual HRESULT get_Category(IUnknown** category) = 0;             // 1
  // Takes IUnknown, so an item from IInstCategories can be passed on without a query.
  virtual HRESULT put_Category(IUnknown* category) = 0;              // 2
  virtual HRESULT get_Name(BSTR* name) = 0;                          // 3
  virtual HRESULT put_Name(BSTR name) = 0;                           // 4
  virtual HRESULT get_ClassId(BSTR* clsid) = 0;                      // 5
  // The class id travels as text, not as a CLSID structure.
  virtual HRESULT put_ClassId(BSTR clsid) = 0;                       // 6
  virtual HRESULT get_Description(BSTR* text) = 0;                   // 7
  virtual HRESULT put_Description(BSTR text) = 0;                    // 8
  virtual HRESULT get_Manufacturer(SHORT* number) = 0;               // 9
  virtual HRESULT put_Manufacturer(SHORT number) = 0;                // 10
  virtual HRESULT get_Number(SHORT* number) = 0;                     // 11
  virtual HRESULT put_Number(SHORT number) = 0;                      // 12
  virtual HRESULT get_Listed(VARIANT_BOOL* listed) = 0;              // 13
  // VARIANT_BOOL is 16 bits wide with -1 for true and 0 for false, so pass VARIANT_TRUE; a C++
  // true would arrive as 1.
  virtual HRESULT put_Listed(VARIANT_BOOL listed) = 0;               // 14
  virtual HRESULT get_LogoFile(BSTR* path) = 0;                      // 15
  virtual HRESULT put_LogoFile(BSTR path) = 0;                       // 16
  virtual HRESULT get_Folder(BSTR* path) = 0;                        // 17
  virtual HRESULT put_Folder(BSTR path) = 0;                         // 18
  virtual HRESULT get_ReadDataTypes(IInstDataTypes** types) = 0;     // 19
  virtual HRESULT put_ReadDataTypes(IInstDataTypes* types) = 0;      // 20
  virtual HRESULT get_WriteDataTypes(IInstDataTypes** types) = 0;    // 21
  virtual HRESULT put_WriteDataTypes(IInstDataTypes* types) = 0;     // 22
  virtual HRESULT get_Protocols(IInstProtocols** protocols) = 0;     // 23
  virtual HRESULT put_Protocols(IInstProtocols* protocols) = 0;      // 24
  // This list has no put member, so sub-modules are added to the list returned here. A setter
  // placed after it would shift members 26 to 29.
  virtual HRESULT get_SubModules(IInstSubModules** subModules) = 0;  // 25
  virtual HRESULT get_HelpFile(BSTR* path) = 0;                      // 26
  virtual HRESULT put_HelpFile(BSTR path) = 0;                       // 27
  virtual HRESULT get_UninstallCommand(BSTR* command) = 0;           // 28
  virtual HRESULT put_UninstallCommand(BSTR command) = 0;            // 29
};

struct IModuleInstallationServer : IUnknown {
  static constexpr GUID kIID = com::Guid("{DB58AAF4-5511-11D1-A4BD-00C04FC2A4C0}");
  using Base = IUnknown;
  virtual HRESULT RegisterModule(BSTR name, IInstModule* module) = 0;      // 1
  virtual HRESULT Open() = 0;                                              // 2
  virtual HRESULT get_Categories(IInstCategories** categories) = 0;        // 3
  // Needs no module object: maker and number together tell which module is meant.
  virtual HRESULT UnregisterModule(SHORT manufacturer, SHORT number) = 0;  // 4
};

struct IVersion : IUnknown {
  static constexpr GUID kIID = com::Guid("{D5B3E71A-B033-4694-BF1D-327DC3CE8D14}");
  using Base = IUnknown;
  virtual HRESULT get_Major(LONG* v) = 0;    // 1
  virtual HRESULT get_Minor(LONG* v) = 0;    // 2
  virtual HRESULT get_Release(LONG* v) = 0;  // 3
  virtual HRESULT get_Build(LONG* v) = 0;    // 4
  virtual HRESULT get_Text(BSTR* v) = 0;     // 5
  // DATE is a double that counts days from 30 December 1899, with the time as the fraction: 2.5 is
  // noon on 1 January 1900.
  virtual HRESULT get_Date(DATE* v) = 0;     // 6
  virtual HRESULT get_Product(BSTR* v) = 0;  // 7
  virtual HRESULT get_Path(BSTR* v) = 0;     // 8
  // 9: the five parts of the installed host's version, as texts.
  virtual HRESULT GetVersionTexts(BSTR* a, BSTR* b, BSTR* c, BSTR* d, BSTR* e) = 0;
};

namespace noah::install {
// Class ids say which object to create, while the kIID constants say which interface to ask it
// for. The two are not interchangeable even where they differ by one digit, as in DB58AAF5 for
// this class and DB58AAF4 for its interface.
inline constexpr CLSID CLSID_ModuleInstServer = com::Guid("{DB58AAF5-5511-11D1-A4BD-00C04FC2A4C0}");
inline constexpr CLSID CLSID_Version = com::Guid("{32675555-59AD-4BFF-8209-FEED9FD4BE89}");
inline constexpr CLSID CLSID_Module = com::Guid("{DB58AAF7-5511-11D1-A4BD-00C04FC2A4C0}");
inline constexpr CLSID CLSID_Protocol = com::Guid("{DB58AAF9-5511-11D1-A4BD-00C04FC2A4C0}");
inline constexpr CLSID CLSID_DataType = com::Guid("{DB58AAFB-5511-11D1-A4BD-00C04FC2A4C0}");
inline constexpr CLSID CLSID_DataTypes = com::Guid("{DB58AAFD-5511-11D1-A4BD-00C04FC2A4C0}");
inline constexpr CLSID CLSID_Protocols = com::Guid("{DB58AB01-5511-11D1-A4BD-00C04FC2A4C0}");
// The categories and the sub-module list have no class id here; they are reached through
// get_Categories and get_SubModules.
inline constexpr CLSID CLSID_SubModule = com::Guid("{4E1EC628-5A6C-11D1-A4C0-00C04FC2A4C0}");
}  // namespace noah::install
