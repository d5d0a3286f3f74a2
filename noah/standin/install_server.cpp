// NoahInstall.so: the stand-in host's module installation server and version
// object, for a registration program to announce a module with. Registering
// a module adds it to the host's module list; each call is appended to the
// file NOAH_STANDIN_CALL_LOG names, one line a call, for the tests.
#include <QFile>
#include <QStringList>
#include <cstdlib>
#include <vector>

#include "com/activation.h"
#include "com/registry.h"
#include "install_server.h"
#include "module_list.h"
#include "ole.h"

namespace noah::standin {
namespace {

// Takes the length from the view and not from a terminator, and copies the characters, so the
// caller may free its string afterwards.
QString Q(BSTR s) {
  const auto v = com::View(s);
  return QString::fromUtf16(v.data(), static_cast<qsizetype>(v.size()));
}

// Does nothing when the variable is unset or empty. The file is opened for each line and closed
// again, so every line is on file once the call returns. A file that cannot be opened is passed
// over, since logging must not change the outcome of a call.
void Log(const QString& line) {
  const char* path = std::getenv("NOAH_STANDIN_CALL_LOG");
  if (!path || !*path) return;
  QFile f(QString::fromLocal8Bit(path));
  if (f.open(QIODevice::Append | QIODevice::Text)) f.write((line + '\n').toUtf8());
}

// What an object is, for the log.
class Named {
 public:
  virtual ~Named() = default;
  virtual QString Kind() const = 0;
};
// Casts sideways from the COM interface to Named, which works for the classes defined here. An
// object from elsewhere is logged as "object" and a missing one as "null".
QString KindOf(IUnknown* p) {
  auto* n = dynamic_cast<Named*>(p);
  return n ? n->Kind() : (p ? QStringLiteral("object") : QStringLiteral("null"));
}

// The number in a log line is the member's place in its interface, with the getters counted though
// they are mostly not logged: get_Code is 1, put_Code 2, get_Format 3 and put_Format 4. The other
// classes number their lines the same way, so members must keep this order for the log to stay
// true.
class DataTypeObj final : public com::Object<DataTypeObj, IInstDataType>, public Named {
 public:
  QString Kind() const override { return "DataType"; }
  HRESULT get_Code(LONG* v) override { return Get(v, code); }
  HRESULT put_Code(LONG v) override { return Put(2, code, v); }
  HRESULT get_Format(LONG* v) override { return Get(v, format); }
  HRESULT put_Format(LONG v) override { return Put(4, format, v); }
  LONG code = 0, format = 0;

 private:
  static HRESULT Get(LONG* out, LONG v) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
  }
  HRESULT Put(int member, LONG& field, LONG v) {
    Log(QStringLiteral("DataType %1 %2").arg(member).arg(v));
    field = v;
    return S_OK;
  }
};

// One body serves the lists of data types, protocols and sub-modules; the kind given at
// construction tells them apart in the log. Indexes count from 1, as is usual in COM collections.
template <class I>
class ListObj final : public com::Object<ListObj<I>, I>, public Named {
 public:
  explicit ListObj(QString kind) : kind_(std::move(kind)) {}
  QString Kind() const override { return kind_; }
  HRESULT get_Count(LONG* n) override {
    if (!n) return E_POINTER;
    *n = static_cast<LONG>(items_.size());
    return S_OK;
  }
  // The result is cleared before the index is checked, so a refused call leaves null and not an
  // old pointer. With two items, 1 and 2 are valid, and 0 and 3 give E_INVALIDARG.
  HRESULT get_Item(LONG index, IUnknown** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (index < 1 || index > static_cast<LONG>(items_.size())) return E_INVALIDARG;
    return items_[std::size_t(index - 1)].CopyTo(item);
  }
  // Later items move down by one: after removing 1 from three items, the old second item is found
  // at 1. A caller that empties a list should remove 1 repeatedly or go from the end.
  HRESULT Remove(LONG index) override {
    if (index < 1 || index > static_cast<LONG>(items_.size())) return E_INVALIDARG;
    items_.erase(items_.begin() + (index - 1));
    return S_OK;
  }
  // Logs before it checks, so a refused null also leaves a line. Duplicates are not looked for;
  // the same object added twice is counted twice.
  HRESULT Add(IUnknown* item) override {
    Log(QStringLiteral("%1 4 %2").arg(kind_, KindOf(item)));
    if (!item) return E_POINTER;
    items_.emplace_back(item);
    return S_OK;
  }

 private:
  QString kind_;
  std::vector<com::ComPtr<IUnknown>> items_;
};

class ProtocolObj final : public com::Object<ProtocolObj, IInstProtocol>, public Named {
 public:
  QString Kind() const override { return "Protocol"; }
  HRESULT get_Number(LONG* v) override {
    if (!v) return E_POINTER;
    *v = number_;
    return S_OK;
  }
  HRESULT put_Number(LONG v) override {
    Log(QStringLiteral("Protocol 2 %1").arg(v));
    number_ = v;
    return S_OK;
  }
  HRESULT get_DataTypes(IInstDataTypes** t) override { return types_.CopyTo(t); }
  // Shares the caller's list and does not copy it, so items added to it later are seen here too.
  // Null is accepted and clears the property.
  HRESULT put_DataTypes(IInstDataTypes* t) override {
    Log("Protocol 4 " + KindOf(t));
    types_ = t;
    return S_OK;
  }

 private:
  LONG number_ = 0;
  com::ComPtr<IInstDataTypes> types_;
};

class SubModuleObj final : public com::Object<SubModuleObj, IInstSubModule>, public Named {
 public:
  QString Kind() const override { return "SubModule"; }
  HRESULT get_Manufacturer(SHORT* v) override { return Get(v, manufacturer_); }
  HRESULT put_Manufacturer(SHORT v) override { return Put(2, manufacturer_, v); }
  HRESULT get_Number(SHORT* v) override { return Get(v, number_); }
  HRESULT put_Number(SHORT v) override { return Put(4, number_, v); }

 private:
  static HRESULT Get(SHORT* out, SHORT v) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
  }
  // Both properties are stored through here; the member number only tells them apart in the log.
  HRESULT Put(int member, SHORT& field, SHORT v) {
    Log(QStringLiteral("SubModule %1 %2").arg(member).arg(v));
    field = v;
    return S_OK;
  }
  SHORT manufacturer_ = 0, number_ = 0;
};

class CategoryObj final : public com::Object<CategoryObj, IInstCategory>, public Named {
 public:
  QString Kind() const override { return "Category"; }
  // Allocates a new string for each call, which the caller must free.
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = SysAllocString(u"Fitting");
    return S_OK;
  }
};

// A fixed collection with one category, reachable only by index 1. Enumerating and finding by name
// are refused with E_NOTIMPL, after the result has been cleared so that the caller is not left
// with a stray pointer.
class CategoriesObj final : public com::Object<CategoriesObj, IInstCategories>, public Named {
 public:
  QString Kind() const override { return "Categories"; }
  HRESULT get_Count(LONG* n) override {
    if (!n) return E_POINTER;
    *n = 1;
    return S_OK;
  }
  HRESULT get__NewEnum(IUnknown** items) override {
    if (items) *items = nullptr;
    return E_NOTIMPL;
  }
  HRESULT Find(BSTR, IUnknown** item) override {
    if (item) *item = nullptr;
    return E_NOTIMPL;
  }
  HRESULT get_Item(LONG index, IUnknown** item) override {
    Log(QStringLiteral("Categories 4 %1").arg(index));
    if (!item) return E_POINTER;
    *item = nullptr;
    if (index != 1) return E_INVALIDARG;
    com::ComPtr<CategoryObj> c = com::Make<CategoryObj>();
    // Past this check the new object's one reference is passed to the caller by Detach, so it is
    // not released when the local pointer goes.
    if (!c) return E_OUTOFMEMORY;
    *item = static_cast<IInstCategory*>(c.Detach());
    return S_OK;
  }
};

// Holds what a registration program sets, in two groups. The values in the record are what
// RegisterModule writes to the module list; the others, such as the description, the protocols and
// the data types, are kept here and can be read back but do not reach the list.
class ModuleObj final : public com::Object<ModuleObj, IInstModule>, public Named {
 public:
  QString Kind() const override { return "Module"; }
  ModuleRecord record;
  QString uninstallCommand, logoFile;

  HRESULT get_Category(IUnknown** c) override { return category_.CopyTo(c); }
  HRESULT put_Category(IUnknown* c) override {
    Log("Module 2 " + KindOf(c));
    category_ = c;
    return S_OK;
  }
  HRESULT get_Name(BSTR* s) override { return Text(s, record.name); }
  HRESULT put_Name(BSTR s) override { return SetText(4, record.name, s); }
  HRESULT get_ClassId(BSTR* s) override { return Text(s, clsid_); }
  // The text is parsed into the record first and stored as given only if that works. Text that is
  // no GUID is refused without a log line, and the stored text stays as it was.
  HRESULT put_ClassId(BSTR s) override {
    if (!com::TryParseGuid(com::ToUtf8(s), &record.clsid)) return E_INVALIDARG;
    return SetText(6, clsid_, s);
  }
  HRESULT get_Description(BSTR* s) override { return Text(s, description_); }
  HRESULT put_Description(BSTR s) override { return SetText(8, description_, s); }
  HRESULT get_Manufacturer(SHORT* v) override { return Number(v, record.manufacturer); }
  HRESULT put_Manufacturer(SHORT v) override { return SetNumber(10, record.manufacturer, v); }
  HRESULT get_Number(SHORT* v) override { return Number(v, record.product); }
  HRESULT put_Number(SHORT v) override { return SetNumber(12, record.product, v); }
  HRESULT get_Listed(VARIANT_BOOL* v) override {
    if (!v) return E_POINTER;
    *v = listed_;
    return S_OK;
  }
  // Logged as a signed number, so VARIANT_TRUE shows as "Module 14 -1".
  HRESULT put_Listed(VARIANT_BOOL v) override {
    Log(QStringLiteral("Module 14 %1").arg(SHORT(v)));
    listed_ = v;
    return S_OK;
  }
  HRESULT get_LogoFile(BSTR* s) override { return Text(s, logoFile); }
  HRESULT put_LogoFile(BSTR s) override { return SetText(16, logoFile, s); }
  HRESULT get_Folder(BSTR* s) override { return Text(s, record.folder); }
  HRESULT put_Folder(BSTR s) override { return SetText(18, record.folder, s); }
  HRESULT get_ReadDataTypes(IInstDataTypes** t) override { return read_.CopyTo(t); }
  HRESULT put_ReadDataTypes(IInstDataTypes* t) override { return SetList(20, read_, t); }
  HRESULT get_WriteDataTypes(IInstDataTypes** t) override { return write_.CopyTo(t); }
  HRESULT put_WriteDataTypes(IInstDataTypes* t) override { return SetList(22, write_, t); }
  HRESULT get_Protocols(IInstProtocols** p) override { return protocols_.CopyTo(p); }
  HRESULT put_Protocols(IInstProtocols* p) override { return SetList(24, protocols_, p); }
  // The list is made at the first read and kept, so what a caller adds to it stays with the
  // module. The property has no setter, and this is why the read itself is logged: it is the only
  // trace of a program reaching for the sub-modules.
  HRESULT get_SubModules(IInstSubModules** s) override {
    Log("Module 25");
    if (!subModules_)
      subModules_ = com::ComPtr<IInstSubModules>(com::Make<ListObj<IInstSubModules>>("SubModules").Get());
    return subModules_.CopyTo(s);
  }
  HRESULT get_HelpFile(BSTR* s) override { return Text(s, help_); }
  HRESULT put_HelpFile(BSTR s) override { return SetText(27, help_, s); }
  HRESULT get_UninstallCommand(BSTR* s) override { return Text(s, uninstallCommand); }
  HRESULT put_UninstallCommand(BSTR s) override { return SetText(29, uninstallCommand, s); }

 private:
  // Passes the length along, so the string is copied whole even if it has a zero character inside.
  static HRESULT Text(BSTR* out, const QString& s) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.utf16()), UINT(s.size()));
    return S_OK;
  }
  // The record keeps these numbers as LONG while the interface uses SHORT. The setter takes a
  // SHORT, so a value set through it comes back unchanged.
  static HRESULT Number(SHORT* out, LONG v) {
    if (!out) return E_POINTER;
    *out = SHORT(v);
    return S_OK;
  }
  HRESULT SetText(int member, QString& field, BSTR s) {
    field = Q(s);
    Log(QStringLiteral("Module %1 %2").arg(member).arg(field));
    return S_OK;
  }
  HRESULT SetNumber(int member, LONG& field, SHORT v) {
    Log(QStringLiteral("Module %1 %2").arg(member).arg(v));
    field = v;
    return S_OK;
  }
  // Works for the data type lists and the protocols alike: the field is a smart pointer to the
  // same interface as the argument, and assigning to it drops the list held before.
  template <class P, class T>
  HRESULT SetList(int member, P& field, T* v) {
    Log(QStringLiteral("Module %1 %2").arg(member).arg(KindOf(v)));
    field = v;
    return S_OK;
  }
  com::ComPtr<IUnknown> category_;
  QString clsid_, description_, help_;
  VARIANT_BOOL listed_ = VARIANT_FALSE;
  com::ComPtr<IInstDataTypes> read_, write_;
  com::ComPtr<IInstProtocols> protocols_;
  com::ComPtr<IInstSubModules> subModules_;
};

// Open must be called on this same object before a module is registered or removed; a new server
// starts unopened. Each call is logged before it is checked, so refused calls can be seen in the
// log too.
class ServerObj final : public com::Object<ServerObj, IModuleInstallationServer>, public Named {
 public:
  QString Kind() const override { return "Server"; }
  HRESULT RegisterModule(BSTR name, IInstModule* module) override {
    Log("Server 1 " + Q(name) + ' ' + KindOf(module));
    if (!opened_) return com::ReportError(E_UNEXPECTED, u"The installation server was not opened.");
    // Only a module object made by this library has a record to read. A null pointer and a foreign
    // implementation both fail this cast and are refused with the same error.
    auto* own = dynamic_cast<ModuleObj*>(module);
    if (!own) return com::ReportError(E_INVALIDARG, u"Only modules of this host can be registered.");
    // Works on a copy, so the name given in the call goes into the list without changing the
    // module object's own Name.
    ModuleRecord m = own->record;
    m.name = Q(name);
    if (WriteModuleEntry(m) != ERROR_SUCCESS) return com::ReportError(E_FAIL, u"The module list cannot be written.");
    return S_OK;
  }
  HRESULT Open() override {
    Log("Server 2");
    opened_ = true;
    return S_OK;
  }
  // Needs no Open before it, and makes a new collection for each call.
  HRESULT get_Categories(IInstCategories** c) override {
    Log("Server 3");
    if (!c) return E_POINTER;
    return com::QueryNew(com::Make<CategoriesObj>(), IInstCategories::kIID, reinterpret_cast<void**>(c));
  }
  // The entry is found by the key built from the two numbers, so no module object is needed to
  // remove one.
  HRESULT UnregisterModule(SHORT manufacturer, SHORT number) override {
    Log(QStringLiteral("Server 4 %1 %2").arg(manufacturer).arg(number));
    if (!opened_) return com::ReportError(E_UNEXPECTED, u"The installation server was not opened.");
    if (RemoveModuleEntry(ModuleKey(manufacturer, number)) != ERROR_SUCCESS)
      return com::ReportError(E_FAIL, u"The module list cannot be written.");
    return S_OK;
  }

 private:
  bool opened_ = false;
};

class VersionObj final : public com::Object<VersionObj, IVersion>, public Named {
 public:
  QString Kind() const override { return "Version"; }
  HRESULT get_Major(LONG* v) override { return Part(v, 0); }
  HRESULT get_Minor(LONG* v) override { return Part(v, 1); }
  HRESULT get_Release(LONG* v) override { return Part(v, 2); }
  HRESULT get_Build(LONG* v) override { return Part(v, 3); }
  HRESULT get_Text(BSTR* v) override { return Str(v, HostVersion().join('.')); }
  HRESULT get_Date(DATE* v) override {
    if (!v) return E_POINTER;
    *v = 0;
    return S_OK;
  }
  HRESULT get_Product(BSTR* v) override { return Str(v, "Hearing-care host (stand-in)"); }
  HRESULT get_Path(BSTR* v) override { return Str(v, QString()); }
  // Fills the five strings in order and stops at the first that fails. If the third pointer is
  // null, the first two are already set and belong to the caller, and the last two are not
  // touched. HostVersion must give at least five parts.
  HRESULT GetVersionTexts(BSTR* a, BSTR* b, BSTR* c, BSTR* d, BSTR* e) override {
    Log("Version 9");
    const QStringList parts = HostVersion();
    BSTR* out[] = {a, b, c, d, e};
    for (int i = 0; i < 5; ++i)
      if (HRESULT hr = Str(out[i], parts[i]); FAILED(hr)) return hr;
    return S_OK;
  }

 private:
  // The index picks one part of the host's version. A part that is not a number gives 0.
  static HRESULT Part(LONG* v, int i) {
    if (!v) return E_POINTER;
    *v = HostVersion()[i].toInt();
    return S_OK;
  }
  static HRESULT Str(BSTR* out, const QString& s) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.utf16()), UINT(s.size()));
    return S_OK;
  }
};

// Makes the object and asks it for the interface the caller wants, in one step, for classes whose
// constructor needs arguments.
template <class T, class... Args>
HRESULT CreateNew(REFIID iid, void** object, Args... args) {
  return com::QueryNew(com::Make<T>(args...), iid, object);
}

// The list classes need their kind at construction, so they get functions of their own in place of
// the general one. A list of sub-modules has no class to create it by; a module object hands out
// its own.
HRESULT NewDataTypes(REFIID iid, void** o) { return CreateNew<ListObj<IInstDataTypes>>(iid, o, QString("DataTypes")); }
HRESULT NewProtocols(REFIID iid, void** o) { return CreateNew<ListObj<IInstProtocols>>(iid, o, QString("Protocols")); }

com::ClassFactory gServer(&com::CreateInstanceOf<ServerObj>);
com::ClassFactory gVersion(&com::CreateInstanceOf<VersionObj>);
com::ClassFactory gModule(&com::CreateInstanceOf<ModuleObj>);
com::ClassFactory gProtocol(&com::CreateInstanceOf<ProtocolObj>);
com::ClassFactory gDataType(&com::CreateInstanceOf<DataTypeObj>);
com::ClassFactory gDataTypes(&NewDataTypes);
com::ClassFactory gProtocols(&NewProtocols);
com::ClassFactory gSubModule(&com::CreateInstanceOf<SubModuleObj>);

// The one table behind creating, registering and unregistering. A class added here is covered by
// all three; one left out can be neither created by a client nor found in the registry. The
// factories it points to are globals, so they last as long as the library.
const com::ClassEntry kClasses[] = {
    {&noah::install::CLSID_ModuleInstServer, &gServer}, {&noah::install::CLSID_Version, &gVersion},
    {&noah::install::CLSID_Module, &gModule},           {&noah::install::CLSID_Protocol, &gProtocol},
    {&noah::install::CLSID_DataType, &gDataType},       {&noah::install::CLSID_DataTypes, &gDataTypes},
    {&noah::install::CLSID_Protocols, &gProtocols},     {&noah::install::CLSID_SubModule, &gSubModule},
};

std::u16string ClassKey(const CLSID& clsid) { return u"CLSID\\" + com::FromUtf8(com::FormatGuid(clsid)); }

}  // namespace
}  // namespace noah::standin

using noah::standin::kClasses;

COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return com::GetClassObject(kClasses, clsid, iid, object);
}
COM_EXPORT HRESULT DllCanUnloadNow() { return com::ModuleCanUnloadNow(); }
// The path is found from the address of a function in this library, so what gets registered is the
// file that is actually loaded. The first failed write ends the loop, and classes written before
// it stay registered.
COM_EXPORT HRESULT DllRegisterServer() {
  const std::u16string path = com::FromUtf8(com::ModulePathOf(reinterpret_cast<const void*>(&DllCanUnloadNow)));
  for (const auto& entry : kClasses)
    if (com::reg::WriteString(HKEY_CLASSES_ROOT, noah::standin::ClassKey(*entry.clsid) + u"\\InprocServer32", u"",
                              path) != ERROR_SUCCESS)
      return SELFREG_E_CLASS;
  return S_OK;
}
// Unlike registration, this goes on after a failure, so that one key that cannot be deleted does
// not keep the others in place. The failure is still reported at the end.
COM_EXPORT HRESULT DllUnregisterServer() {
  HRESULT hr = S_OK;
  for (const auto& entry : kClasses)
    if (com::reg::DeleteTree(HKEY_CLASSES_ROOT, noah::standin::ClassKey(*entry.clsid)) != ERROR_SUCCESS)
      hr = SELFREG_E_CLASS;
  return hr;
}
