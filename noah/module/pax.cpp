/*
 * Serves the module's form to the host as an embeddable COM object. RegisterModuleClasses fills
 * the class table; GetClassObject looks a class id up there and hands out a factory, whose
 * CreateInstance makes the embedding object. The host must give that object a client site before
 * DoVerb, which creates the host form in the site's window and runs FormCreate. The form then
 * lives until the embedding object is destroyed, even after Close. UpdateComRegistration walks the
 * same table to write or remove the registry keys.
 */
#include "pax.h"

#include <QApplication>
#include <QLocale>
#include <QWidget>
#include <atomic>

#include "com/registry.h"
#include "module_forms.h"
#include "noah_main_form.h"
#include "toolkit_call.h"

namespace noah::module {

namespace {

std::atomic<long> gLiveObjects{0};

QString ErrorText(const std::exception& e) {
  if (auto* t = dynamic_cast<const fitting::ToolkitError*>(&e); t && !t->text().empty())
    return QString::fromStdString(t->text());
  return QString::fromUtf8(e.what());
}

// The embedding object. Its interfaces are answered in the order the host
// expects; anything else is reported and refused.
class TPAX final : public com::Object<TPAX, IOleInPlaceObject, IDataObject, IViewObject2, IOleLink, IOleCache,
                                      IRunnableObject, IPersistStorage, IOleObject> {
 public:
  explicit TPAX(FormClass form) : formClass_(std::move(form)) { ++gLiveObjects; }
  // FormDestroy comes before the delete because it closes the main form and gives up the
  // connection while the form is still whole. hostForm_ is null if Qt has already deleted the form
  // with its parent, and both steps are then skipped.
  ~TPAX() override {
    if (hostForm_) {
      hostForm_->FormDestroy();
      delete hostForm_.data();
    }
    delete spareForm_.data();
    --gLiveObjects;
  }

  void* QueryExtraInterface(REFIID iid) {
    Forms().ShowError(QStringLiteral("TPAX.QueryInterface: We do not implement interface ") +
                      QString::fromStdString(com::FormatGuid(iid)));
    return nullptr;
  }

  // IOleWindow / IOleInPlaceObject
  HRESULT GetWindow(HostWindow* window) override {
    if (!window) return E_POINTER;
    *window = hostForm_.data();
    return S_OK;
  }
  HRESULT InPlaceDeactivate() override { return S_OK; }
  HRESULT UIDeactivate() override { return S_OK; }
  HRESULT SetObjectRects(const RECT*, const RECT*) override { return S_OK; }

  // IDataObject
  HRESULT DAdvise(const void*, DWORD, IAdviseSink*, DWORD* connection) override {
    if (connection) *connection = 0;
    return S_OK;
  }
  HRESULT DUnadvise(DWORD) override { return S_OK; }

  // IViewObject2
  HRESULT Draw(DWORD, LONG, const RECT*) override { return S_OK; }
  HRESULT SetAdvise(DWORD, DWORD, IAdviseSink* sink) override {
    viewSink_ = sink;
    return S_OK;
  }
  HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override {
    if (aspects) *aspects = 0;
    if (flags) *flags = 0;
    return sink ? viewSink_.CopyTo(sink) : S_OK;
  }
  HRESULT GetExtent(DWORD, LONG, SIZEL*) override { return S_OK; }

  // IOleCache
  HRESULT Cache(const void*, DWORD, DWORD* connection) override {
    if (connection) *connection = 0;
    return S_OK;
  }

  // IRunnableObject
  HRESULT Run(IUnknown*) override { return S_OK; }
  BOOL IsRunning() override { return hostForm_ ? TRUE : FALSE; }
  HRESULT LockRunning(BOOL, BOOL) override { return S_OK; }
  HRESULT SetContainedObject(BOOL) override { return S_OK; }

  // IPersistStorage
  HRESULT IsDirty() override { return S_OK; }
  HRESULT InitNew(IUnknown*) override { return S_OK; }

  // IOleObject
  HRESULT SetClientSite(IOleClientSite* site) override {
    // Kept for DoVerb, which uses this site and ignores the one passed to it.
    clientSite_ = site;
    return S_OK;
  }
  HRESULT GetClientSite(IOleClientSite** site) override { return clientSite_.CopyTo(site); }
  HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT Close(DWORD) override {
    if (hostForm_) {
      // The form stays alive until the last release, under a hidden parent.
      if (!spareForm_) spareForm_ = new QWidget;
      // Qt deletes children with their parent. Moved under spareForm_, the form survives the end
      // of the host's window, and the destructor can still run FormDestroy on it.
      hostForm_->setParent(spareForm_);
      hostForm_->close();
    }
    return S_OK;
  }
  HRESULT DoVerb(LONG verb, const void*, IOleClientSite*, LONG, HostWindow, const RECT* position) override {
    if (verb == OLEIVERB_UIACTIVATE) return S_FALSE;
    if (verb != OLEIVERB_PRIMARY && verb != OLEIVERB_SHOW) return E_NOTIMPL;
    // Widgets need a QApplication; a plain QCoreApplication fails the cast as well.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return E_UNEXPECTED;
    com::ComPtr<IOleInPlaceSite> site;
    if (!clientSite_ || FAILED(clientSite_->QueryInterface(IOleInPlaceSite::kIID, site.OutVoid())) || !site)
      return E_NOINTERFACE;
    HostWindow window = nullptr;
    if (HRESULT hr = site->GetWindow(&window); FAILED(hr)) return hr;
    // A form that already exists is only shown again; FormCreate and its connect run once for each
    // form.
    if (hostForm_) {
      hostForm_->show();
      return site->OnInPlaceActivate();
    }
    try {
      // Has to precede FormCreate, whose GetNoah takes the module server from this site.
      SetHostSite(clientSite_.Get());
      hostForm_ = formClass_.create(window);
      if (position)
        hostForm_->setGeometry(position->left, position->top, position->right - position->left,
                               position->bottom - position->top);
      hostForm_->FormCreate();
    } catch (const std::exception& e) {
      // Shown here: nothing may leave a call of the host.
      delete hostForm_.data();
      // The QPointer cleared itself on the delete, so hostForm_ is null again and a later DoVerb
      // builds a new form instead of showing the failed one.
      Forms().ShowError(ErrorText(e));
      return E_FAIL;
    }
    hostForm_->setVisible(true);
    return site->OnInPlaceActivate();
  }
  HRESULT EnumVerbs(IUnknown** verbs) override {
    if (verbs) *verbs = nullptr;
    return OLEOBJ_E_NOVERBS;
  }
  HRESULT SetExtent(DWORD, const SIZEL*) override { return S_OK; }
  HRESULT Advise(IAdviseSink*, DWORD* connection) override {
    // The sink is not kept; the connection number is just the count, 1 for the first call.
    if (!connection) return E_POINTER;
    *connection = static_cast<DWORD>(++adviseCount_);
    return S_OK;
  }
  HRESULT Unadvise(DWORD) override {
    --adviseCount_;
    return S_OK;
  }
  HRESULT GetMiscStatus(DWORD, DWORD* status) override {
    if (!status) return E_POINTER;
    *status = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_ALWAYSRUN | OLEMISC_ALIGNABLE;
    return S_OK;
  }

 private:
  com::ComPtr<IAdviseSink> viewSink_;
  com::ComPtr<IOleClientSite> clientSite_;
  FormClass formClass_;
  QPointer<TNoahMainFrm> hostForm_;
  QPointer<QWidget> spareForm_;
  LONG adviseCount_ = 0;
};

class TPAXFactory final : public com::Object<TPAXFactory, IClassFactory> {
 public:
  explicit TPAXFactory(FormClass form) : form_(std::move(form)) {}
  // The form class is copied into the new object, which therefore needs neither the factory nor
  // the table later.
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** object) override {
    return com::QueryNew(com::Make<TPAX>(form_), iid, object);
  }
  HRESULT LockServer(BOOL) override { return E_NOTIMPL; }

 private:
  FormClass form_;
};

QChar& DecimalSeparator() {
  // Read once, on the first call. RegisterModuleClasses makes that call at library start, so a
  // later change of the default locale has no effect.
  static QChar separator = QLocale().decimalPoint().at(0);
  return separator;
}

std::u16string Utf16(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

}  // namespace

std::vector<FormClassEntry>& FormClassTable() {
  static std::vector<FormClassEntry> table;
  return table;
}

// Duplicates are not checked; GetClassObject takes the first entry with a matching id.
void RegisterFormClass(const CLSID& clsid, FormClass form) { FormClassTable().push_back({clsid, std::move(form)}); }

std::u16string ProgIdOf(std::string_view modulePath, const QString& formClassName) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is the
  // file name. The cut is at the first dot, not the last: "/opt/lib/sample.so.1" with
  // "TNoahMainFrm" gives "sample.NoahMainFrm".
  std::string_view file = modulePath.substr(modulePath.find_last_of('/') + 1);
  if (auto dot = file.find('.'); dot != std::string_view::npos) file = file.substr(0, dot);
  QString name = formClassName;
  if (name.startsWith('T')) name.remove(0, 1);
  return com::FromUtf8(file) + u"." + Utf16(name);
}

HRESULT UpdateComRegistration(bool doRegister, const std::string& modulePath) {
  namespace reg = com::reg;
  bool complete = true;
  for (const FormClassEntry& entry : FormClassTable()) {
    const std::u16string clsid = com::FromUtf8(com::FormatGuid(entry.clsid));
    // The ProgID comes from the file name, so removal has to be given a path with the same name as
    // registration was, or it looks for a different key.
    const std::u16string progId = ProgIdOf(modulePath, entry.form.name);
    const std::u16string classKey = u"CLSID\\" + clsid;
    if (doRegister) {
      const auto write = [&](const std::u16string& key, const std::u16string& text) {
        // A failure is only noted; the remaining keys and entries are still processed.
        if (reg::WriteString(HKEY_CLASSES_ROOT, key, u"", text) != ERROR_SUCCESS) complete = false;
      };
      write(classKey + u"\\InprocServer32", com::FromUtf8(modulePath));
      write(classKey + u"\\ProgID", progId);
      write(progId + u"\\CLSID", clsid);
    } else {
      for (const std::u16string& key : {classKey, progId})
        if (reg::DeleteTree(HKEY_CLASSES_ROOT, key) != ERROR_SUCCESS) complete = false;
    }
  }
  return complete ? S_OK : SELFREG_E_CLASS;
}

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (const FormClassEntry& entry : FormClassTable())
    if (entry.clsid == clsid) return com::QueryNew(com::Make<TPAXFactory>(entry.form), iid, object);
  return E_NOINTERFACE;
}

// Host forms are counted apart because a start can still be on the stack after its embedding
// object and form are gone; unloading then would remove running code.
HRESULT CanUnloadNow() { return com::ModuleCanUnloadNow() == S_OK && LiveHostForms() == 0 ? S_OK : S_FALSE; }

// Counts embedding objects only, not factories; CanUnloadNow does not use it.
long LiveObjectCount() { return gLiveObjects.load(); }

QChar UserDecimalSeparator() { return DecimalSeparator(); }

void RegisterModuleClasses() {
  // A filled table makes a repeated call do nothing, so the class is not entered twice.
  if (!FormClassTable().empty()) return;
  DecimalSeparator();
  RegisterFormClass(CLSID_NoahMainFrm,
                    {QStringLiteral("TNoahMainFrm"), [](QWidget* parent) { return new TNoahMainFrm(parent); }});
}

}  // namespace noah::module
