/*
 * Plays the host's side of the COM conversation with a module, over records kept in a Host. The
 * client, session and action objects hold the Host and a position or id instead of a record, so
 * they work on the current state at each call. The window creates a module, gives it a site that
 * offers the module server, and the module reaches clients, sessions and actions from there. Edits
 * end in Changed(), which rewrites the dump file if one is set. Events go the other way, over the
 * connections that module servers register while they exist.
 */
#include "standin_host.h"

#include <dlfcn.h>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QtEndian>

#include "com/activation.h"
#include "com/registry.h"
#include "module_list.h"
#include "noah_adapter.h"

namespace noah::standin {

namespace {

// A number is taken as a DATE as it stands and a string is read as an ISO date. Missing or
// unreadable values become 0.
DATE JsonDate(const QJsonValue& v) {
  if (v.isDouble()) return v.toDouble();
  const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODate);
  return t.isValid() ? ToDate(t) : 0;
}
QJsonValue DateJson(DATE d) { return FromDate(d).toString(Qt::ISODate); }

// Missing or null data gives nullopt, while an empty string gives an empty array. BytesJson keeps
// the two apart as well, so the dump shows whether an action has no data or empty data.
std::optional<QByteArray> JsonBytes(const QJsonValue& v) {
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  return QByteArray::fromBase64(v.toString().toLatin1());
}
QJsonValue BytesJson(const std::optional<QByteArray>& b) {
  return b ? QJsonValue(QString::fromLatin1(b->toBase64())) : QJsonValue();
}

constexpr int kBarHeight = 32;

}  // namespace

// ---- COM objects over the host's state --------------------------------------

struct Host::Connection {
  Host* host;
  // The number the module passes to Connect. It becomes the creator of the actions the module adds
  // to a session.
  LONG connectId = 0;
  // Null until the module calls SetEvents, so the Fire methods test it before each call.
  com::ComPtr<INoahEvents> events;
  std::function<void()> closeRequest;
  // A plain pointer, because the server object contains this struct: a counted reference would
  // keep the server alive for good.
  IModuleServer* server = nullptr;
};

namespace {

// Comes in two forms. Bound to an action id, it reads and writes that action's record; with id 0
// it stands alone and uses its own three fields until it is passed to put_DataType.
class DataTypeObj final : public com::Object<DataTypeObj, INoahDataType> {
 public:
  // `action` null: a new data type of its own.
  DataTypeObj(Host* host, int action) : host_(host), action_(action) {}
  SHORT code = 0;
  LONG format = 0;
  LONG newDevice = 0;
  HRESULT get_Code(SHORT* v) override { return Get(v, &ActionRecord::code, code); }
  HRESULT put_Code(SHORT v) override { return Put(v, &ActionRecord::code, code); }
  HRESULT get_Format(LONG* v) override { return Get(v, &ActionRecord::format, format); }
  HRESULT put_Format(LONG v) override { return Put(v, &ActionRecord::format, format); }
  HRESULT put_NewDevice(LONG v) override { return Put(v, &ActionRecord::newDevice, newDevice); }

 private:
  template <class T>
  HRESULT Get(T* out, T ActionRecord::*field, T own) {
    if (!out) return E_POINTER;
    *out = action_ ? host_->actions[action_].*field : own;
    return S_OK;
  }
  template <class T>
  HRESULT Put(T v, T ActionRecord::*field, T& own) {
    // Only the bound form touches the host's state, so only this branch has to call Changed().
    if (action_) {
      host_->actions[action_].*field = v;
      host_->Changed();
    } else {
      own = v;
    }
    return S_OK;
  }
  Host* host_;
  int action_;
};

class ActionsObj;

// A handle to one action. Two objects with the same id work on the same record, so a change made
// through one shows through the other.
class ActionObj final : public com::Object<ActionObj, IAction> {
 public:
  ActionObj(Host* host, int id, Host::Connection* connection) : host_(host), id_(id), connection_(connection) {}
  int Id() const { return id_; }
  // Looks the record up at each call instead of keeping a pointer to it. The id must exist, since
  // operator[] adds an empty record for one that does not.
  ActionRecord& R() { return host_->actions[id_]; }

  HRESULT get_ActionDate(DATE* d) override {
    if (!d) return E_POINTER;
    *d = R().date;
    return S_OK;
  }
  HRESULT put_ActionDate(DATE d) override {
    return Set([&] { R().date = d; });
  }
  HRESULT put_ModifiedDate(DATE d) override {
    return Set([&] { R().modified = d; });
  }
  HRESULT get_DataType(INoahDataType** t) override {
    if (!t) return E_POINTER;
    // The data type is bound to this action: setting its code or format changes the action at
    // once, without a put_DataType.
    return com::QueryNew(com::Make<DataTypeObj>(host_, id_), INoahDataType::kIID, reinterpret_cast<void**>(t));
  }
  HRESULT put_DataType(INoahDataType* t) override {
    if (!t) return E_INVALIDARG;
    SHORT code = 0;
    LONG format = 0;
    t->get_Code(&code);
    t->get_Format(&format);
    // The interface can set the new-device value but not read it, so it is taken straight from the
    // host's own object. With another implementation of the interface the action keeps the value
    // it has.
    if (auto* own = dynamic_cast<DataTypeObj*>(t)) R().newDevice = own->newDevice;
    return Set([&] {
      R().code = code;
      R().format = format;
    });
  }
  HRESULT put_NewFitting(LONG v) override {
    return Set([&] { R().newFitting = v; });
  }
  HRESULT put_Description(BSTR text) override {
    return Set([&] { R().description = ToQString(text); });
  }
  HRESULT get_RelatedActions(IActions** list) override;
  HRESULT get_PublicData(SAFEARRAY** data) override { return GetBytes(data, R().publicData); }
  HRESULT put_PublicData(SAFEARRAY* data) override { return PutBytes(data, &ActionRecord::publicData); }
  HRESULT get_PrivateData(SAFEARRAY** data) override { return GetBytes(data, R().privateData); }
  HRESULT put_PrivateData(SAFEARRAY* data) override { return PutBytes(data, &ActionRecord::privateData); }
  HRESULT get_SessionActions(IActions** list) override;
  // Nothing is computed here: the fixture lists the conversions, and the first one that matches
  // code, source format and target format supplies the new public data. The result is a new action
  // with its own id, and the source stays as it is. The remaining fields, private data and related
  // ids among them, are carried over.
  HRESULT ConvertTo(LONG format, IAction** converted) override {
    if (!converted) return E_POINTER;
    *converted = nullptr;
    const ActionRecord& r = R();
    for (const Conversion& c : host_->conversions) {
      if (c.code != r.code || c.from != r.format || c.to != format) continue;
      const int id = host_->NewActionId();
      ActionRecord copy = r;
      copy.format = format;
      copy.publicData = c.publicData;
      // Changed() is not needed yet, because Dump() shows only actions that a session lists and
      // this one is in none until it is added.
      host_->actions[id] = copy;
      return com::QueryNew(com::Make<ActionObj>(host_, id, connection_), IAction::kIID,
                           reinterpret_cast<void**>(converted));
    }
    return com::ReportError(E_FAIL, u"The action cannot be converted to that format.");
  }
  HRESULT get_CreatorCode(LONG* code) override {
    if (!code) return E_POINTER;
    *code = R().creator;
    return S_OK;
  }

 private:
  // The common path of the setters: the edit comes first, so that the dump written by Changed()
  // already holds the new value.
  template <class F>
  HRESULT Set(F&& f) {
    f();
    host_->Changed();
    return S_OK;
  }
  HRESULT GetBytes(SAFEARRAY** out, const std::optional<QByteArray>& bytes) {
    if (!out) return E_POINTER;
    *out = ToByteArray(bytes);
    // An action without data is no error. Only a null array for data that does exist means that
    // memory ran out.
    return (bytes && !*out) ? E_OUTOFMEMORY : S_OK;
  }
  HRESULT PutBytes(SAFEARRAY* in, std::optional<QByteArray> ActionRecord::*field) {
    std::optional<QByteArray> bytes;
    // The array is converted before the record is touched, so a failure leaves the old data in
    // place and writes no dump.
    if (HRESULT hr = FromByteArray(in, &bytes); FAILED(hr)) return hr;
    return Set([&] { R().*field = std::move(bytes); });
  }
  Host* host_;
  int id_;
  Host::Connection* connection_;
};

// A session's actions or an action's related actions.
class ActionsObj final : public com::Object<ActionsObj, IActions> {
 public:
  // The list comes as a function because the vectors behind it can move or go away while the
  // module holds this object, so each call looks it up again and null means there is none. The
  // session flag tells a session's list from a list of related actions; it turns on the creator
  // stamp and the set failure in Add.
  ActionsObj(Host* host, std::function<std::vector<int>*()> list, Host::Connection* connection, bool session)
      : host_(host), list_(std::move(list)), connection_(connection), session_(session) {}
  HRESULT get_Count(LONG* n) override {
    if (!n) return E_POINTER;
    // A list that cannot be found counts as empty instead of failing the call.
    std::vector<int>* l = list_();
    *n = l ? static_cast<LONG>(l->size()) : 0;
    return S_OK;
  }
  HRESULT get_Item(LONG index, IAction** a) override {
    if (!a) return E_POINTER;
    *a = nullptr;
    std::vector<int>* l = list_();
    // Positions count from 1: with three actions, 1 to 3 are valid and 3 reads element 2.
    if (!l || index < 1 || index > static_cast<LONG>(l->size()))
      return com::ReportError(E_INVALIDARG, u"No action at that index.");
    return com::QueryNew(com::Make<ActionObj>(host_, (*l)[index - 1], connection_), IAction::kIID,
                         reinterpret_cast<void**>(a));
  }
  HRESULT Add(IAction* action) override {
    // The list stores ids, and only the host's own objects carry one. A null or foreign action
    // fails the cast and is refused.
    auto* own = dynamic_cast<ActionObj*>(action);
    std::vector<int>* l = list_();
    if (!own || !l) return com::ReportError(E_INVALIDARG, u"Only the host's own actions can be added.");
    // Lets a run make an add fail. A negative count turns this off; otherwise it is the number of
    // session adds that still succeed. With 2, two adds pass while the count falls to 0, the third
    // fails and leaves -1, and later adds pass again. Adds to related actions do not count.
    if (session_ && host_->addsBeforeFailure >= 0 && host_->addsBeforeFailure-- == 0)
      return com::ReportError(E_FAIL, u"The session cannot take another action.");
    l->push_back(own->Id());
    // The creator is set when an action joins a session, not when it is made. Before Connect the
    // number is still 0.
    if (session_ && connection_) own->R().creator = connection_->connectId;
    host_->Changed();
    return S_OK;
  }

 private:
  Host* host_;
  std::function<std::vector<int>*()> list_;
  Host::Connection* connection_;
  bool session_;
};

// An action record has no link to its session, so this searches them all for the id. The result is
// null for an action that no session lists, and it holds only until the lists change, so callers
// fetch it anew for each use.
std::vector<int>* SessionListOf(Host* host, int id) {
  for (ClientRecord& c : host->clients)
    for (SessionRecord& s : c.sessions)
      for (int a : s.actions)
        if (a == id) return &s.actions;
  return nullptr;
}

HRESULT ActionObj::get_RelatedActions(IActions** list) {
  if (!list) return E_POINTER;
  // The host and id are taken by value because the list object can outlive this action object,
  // which rules out capturing `this`.
  Host* host = host_;
  const int id = id_;
  return com::QueryNew(com::Make<ActionsObj>(
                           host, [host, id] { return &host->actions[id].related; }, connection_, false),
                       IActions::kIID, reinterpret_cast<void**>(list));
}

// For an action in no session this still succeeds: the list has a count of 0 and refuses Add.
// Since the lookup is repeated at each call, the same list fills once the action has been added to
// a session.
HRESULT ActionObj::get_SessionActions(IActions** list) {
  if (!list) return E_POINTER;
  Host* host = host_;
  const int id = id_;
  return com::QueryNew(com::Make<ActionsObj>(
                           host, [host, id] { return SessionListOf(host, id); }, connection_, true),
                       IActions::kIID, reinterpret_cast<void**>(list));
}

class SessionObj final : public com::Object<SessionObj, INoahSession> {
 public:
  SessionObj(Host* host, int client, int session, Host::Connection* connection)
      : host_(host), client_(client), session_(session), connection_(connection) {}
  HRESULT get_Actions(IActions** list) override {
    if (!list) return E_POINTER;
    Host* host = host_;
    const int c = client_, s = session_;
    return com::QueryNew(com::Make<ActionsObj>(
                             host,
                             [host, c, s]() -> std::vector<int>* {
                               // Both positions are tested at each call, because loading another
                               // fixture can shorten the lists while the module still holds the
                               // session. It then sees an empty list.
                               if (c < 0 || c >= int(host->clients.size())) return nullptr;
                               auto& sessions = host->clients[c].sessions;
                               return s >= 0 && s < int(sessions.size()) ? &sessions[s].actions : nullptr;
                             },
                             connection_, true),
                         IActions::kIID, reinterpret_cast<void**>(list));
  }

 private:
  Host* host_;
  int client_, session_;
  Host::Connection* connection_;
};

class SessionsObj final : public com::Object<SessionsObj, INoahSessions> {
 public:
  SessionsObj(Host* host, int client, Host::Connection* connection)
      : host_(host), client_(client), connection_(connection) {}
  HRESULT get_Item(LONG index, INoahSession** s) override {
    if (!s) return E_POINTER;
    *s = nullptr;
    // The module counts sessions from 1 and the host from 0, hence the index - 1 below.
    if (index < 1 || index > Count()) return com::ReportError(E_INVALIDARG, u"No session at that index.");
    return com::QueryNew(com::Make<SessionObj>(host_, client_, index - 1, connection_), INoahSession::kIID,
                         reinterpret_cast<void**>(s));
  }
  HRESULT get_Count(LONG* n) override {
    if (!n) return E_POINTER;
    *n = Count();
    return S_OK;
  }

 private:
  LONG Count() const { return static_cast<LONG>(host_->clients[client_].sessions.size()); }
  Host* host_;
  int client_;
  Host::Connection* connection_;
};

// Stays with the client that was current when it was handed out: a later change of
// Host::currentClient does not redirect it. The position must remain valid in Host::clients for as
// long as the object is used.
class ClientObj final : public com::Object<ClientObj, INoahClient> {
 public:
  ClientObj(Host* host, int client, Host::Connection* connection)
      : host_(host), client_(client), connection_(connection) {}
  HRESULT get_FirstName(BSTR* name) override { return Text(name, host_->clients[client_].firstName); }
  HRESULT get_LastName(BSTR* name) override { return Text(name, host_->clients[client_].lastName); }
  HRESULT get_Date(DATE* d) override {
    if (!d) return E_POINTER;
    *d = host_->clients[client_].date;
    return S_OK;
  }
  HRESULT get_Sessions(INoahSessions** list) override {
    if (!list) return E_POINTER;
    return com::QueryNew(com::Make<SessionsObj>(host_, client_, connection_), INoahSessions::kIID,
                         reinterpret_cast<void**>(list));
  }

 private:
  static HRESULT Text(BSTR* out, const QString& s) {
    if (!out) return E_POINTER;
    *out = AllocBstr(s);
    return S_OK;
  }
  Host* host_;
  int client_;
  Host::Connection* connection_;
};

// Holds its own copy of the record, so it does not depend on Host::modules, which is replaced
// whenever the list is read again. OpenModule gets back to the record through Record().
class ModuleEntryObj final : public com::Object<ModuleEntryObj, INoahModuleEntry> {
 public:
  explicit ModuleEntryObj(ModuleRecord m) : m_(std::move(m)) {}
  const ModuleRecord& Record() const { return m_; }
  HRESULT get_Key(BSTR* key) override {
    if (!key) return E_POINTER;
    *key = AllocBstr(m_.Key());
    return S_OK;
  }
  HRESULT get_ModuleNumber(LONG* n) override {
    if (!n) return E_POINTER;
    *n = m_.number;
    return S_OK;
  }

 private:
  ModuleRecord m_;
};

// A snapshot taken by get_Modules; modules installed later do not show in it.
class ModulesObj final : public com::Object<ModulesObj, INoahModules> {
 public:
  explicit ModulesObj(std::vector<ModuleRecord> list) : list_(std::move(list)) {}
  HRESULT get_Count(LONG* n) override {
    if (!n) return E_POINTER;
    *n = static_cast<LONG>(list_.size());
    return S_OK;
  }
  // A string is looked up as a key such as "196-196". Any other type is converted to a number and
  // used as a position from 1, so the string "1" is a key here and not a position.
  HRESULT get_Item(VARIANT indexOrKey, INoahModuleEntry** entry) override {
    if (!entry) return E_POINTER;
    *entry = nullptr;
    const ModuleRecord* found = nullptr;
    if (indexOrKey.vt == VT_BSTR) {
      const QString key = ToQString(indexOrKey.bstrVal);
      // The loop runs to the end, so of several entries with the same key the last one is
      // returned.
      for (const ModuleRecord& m : list_)
        if (m.Key() == key) found = &m;
    } else {
      com::Variant i;
      // lVal is read only after the conversion has succeeded. A value that is no number ends as
      // "No such module."
      if (SUCCEEDED(VariantChangeType(&i, &indexOrKey, 0, VT_I4)) && i.lVal >= 1 &&
          i.lVal <= static_cast<LONG>(list_.size()))
        found = &list_[static_cast<std::size_t>(i.lVal - 1)];
    }
    if (!found) return com::ReportError(E_INVALIDARG, u"No such module.");
    return com::QueryNew(com::Make<ModuleEntryObj>(*found), INoahModuleEntry::kIID, reinterpret_cast<void**>(entry));
  }

 private:
  std::vector<ModuleRecord> list_;
};

// The module's way into the host. Its connection is listed in the Host from construction to
// destruction, so events can reach the module for as long as someone holds the server.
class ModuleServerObj final : public com::Object<ModuleServerObj, IModuleServer> {
 public:
  ModuleServerObj(Host* host, std::function<void()> closeRequest) : host_(host) {
    connection_.host = host;
    connection_.closeRequest = std::move(closeRequest);
    connection_.server = this;
    host_->connections.push_back(&connection_);
  }
  // The host's list holds a plain pointer into this object, so the entry has to go with it, or the
  // Fire methods would use freed memory.
  ~ModuleServerObj() override { std::erase(host_->connections, &connection_); }

  HRESULT get_CurrentClient(INoahClient** client) override {
    if (!client) return E_POINTER;
    *client = nullptr;
    // Having no current client is a normal state: the answer is S_OK with a null pointer, so the
    // module must test the pointer and not just the result. get_CurrentSession does the same.
    if (host_->currentClient < 0) return S_OK;
    return com::QueryNew(com::Make<ClientObj>(host_, host_->currentClient, &connection_), INoahClient::kIID,
                         reinterpret_cast<void**>(client));
  }
  HRESULT get_CurrentSession(INoahSession** session) override {
    if (!session) return E_POINTER;
    *session = nullptr;
    if (host_->currentClient < 0 || host_->currentSession < 0) return S_OK;
    return com::QueryNew(com::Make<SessionObj>(host_, host_->currentClient, host_->currentSession, &connection_),
                         INoahSession::kIID, reinterpret_cast<void**>(session));
  }
  HRESULT Connect(LONG moduleId, IUnknown** result1, IAction** opened, IUnknown** result3) override {
    if (!result1 || !opened || !result3) return E_POINTER;
    *result1 = *result3 = nullptr;
    *opened = nullptr;
    // Lets a run refuse the next failConnects calls, counting down by one each time. The out
    // pointers are already null here, so the module finds no stale values after the failure.
    if (host_->failConnects > 0) {
      --host_->failConnects;
      return com::ReportError(E_FAIL, u"The host refused the connection.");
    }
    ++host_->connects;
    connection_.connectId = moduleId;
    *result1 = static_cast<IModuleServer*>(this);
    // Accounts for the pointer just handed out in result1, which the module has to release.
    // result3 stays null.
    AddRef();
    // The action the module is opened on is returned only if one is set and its record exists.
    // Otherwise the connection still succeeds and `opened` stays null.
    if (host_->openedAction && host_->actions.count(host_->openedAction))
      return com::QueryNew(com::Make<ActionObj>(host_, host_->openedAction, &connection_), IAction::kIID,
                           reinterpret_cast<void**>(opened));
    return S_OK;
  }
  HRESULT get_Modules(INoahModules** modules) override {
    if (!modules) return E_POINTER;
    std::vector<ModuleRecord> list = host_->modules;
    // The journal is added to this copy only. The module sees it as the last entry, with the key
    // "0-0", but it is not in Host::modules and so does not appear in the window's module box.
    if (host_->withJournal) list.push_back({"Journal", GUID{}, QString(), 0, 0, kJournalModule});
    return com::QueryNew(com::Make<ModulesObj>(std::move(list)), INoahModules::kIID, reinterpret_cast<void**>(modules));
  }
  HRESULT CloseModule() override {
    host_->requests << "close";
    // The request set by the window only queues the closing, so the module and this object are
    // still there when the call returns.
    if (connection_.closeRequest) connection_.closeRequest();
    return S_OK;
  }
  HRESULT OpenModule(INoahModuleEntry* entry, LONG) override {
    auto* own = dynamic_cast<ModuleEntryObj*>(entry);
    if (!own) return E_INVALIDARG;
    // The wish is only noted down and shows up under "requests" in the dump; no other module is
    // opened.
    host_->requests << "open " + own->Record().Key();
    return S_OK;
  }
  HRESULT NewAction(IAction** action) override {
    if (!action) return E_POINTER;
    const int id = host_->NewActionId();
    // A new action starts with default values and outside any session. It appears in the dump once
    // Add has put it into one.
    host_->actions[id] = ActionRecord{};
    return com::QueryNew(com::Make<ActionObj>(host_, id, &connection_), IAction::kIID,
                         reinterpret_cast<void**>(action));
  }
  HRESULT NewDataType(INoahDataType** type) override {
    if (!type) return E_POINTER;
    // Id 0 makes a data type that belongs to no action.
    return com::QueryNew(com::Make<DataTypeObj>(host_, 0), INoahDataType::kIID, reinterpret_cast<void**>(type));
  }
  HRESULT SetEvents(INoahEvents* sink) override {
    connection_.events = sink;
    return S_OK;
  }

 private:
  Host* host_;
  Host::Connection connection_;
};

// The client site of the embedding area: the window of the area, and the
// module server the module asks for.
class SiteObj final : public com::Object<SiteObj, IOleClientSite, IOleInPlaceSite> {
 public:
  SiteObj(QWidget* area, com::ComPtr<IModuleServer> server) : area_(area), server_(std::move(server)) {}
  // The site does not implement the module server itself. For that one interface id it offers the
  // pointer of the server it holds, and null for any other.
  void* QueryExtraInterface(REFIID iid) {
    return iid == IModuleServer::kIID ? static_cast<void*>(server_.Get()) : nullptr;
  }
  HRESULT ShowObject() override { return S_OK; }
  HRESULT GetWindow(HostWindow* window) override {
    if (!window) return E_POINTER;
    *window = area_;
    return area_ ? S_OK : E_FAIL;
  }
  HRESULT OnInPlaceActivate() override {
    activations++;
    return S_OK;
  }
  int activations = 0;

 private:
  // Turns null when the widget is deleted, so that GetWindow then fails instead of returning a
  // dead pointer.
  QPointer<QWidget> area_;
  // Keeps the server, and with it the event connection, alive while the site exists.
  com::ComPtr<IModuleServer> server_;
};

}  // namespace

// ---- The host ---------------------------------------------------------------

Host::Host() = default;
Host::~Host() = default;

// Writes the whole state after each edit; without a dump file it does nothing. QSaveFile replaces
// the target only on commit, so a reader does not meet a half-written file, and a failed write
// leaves the previous dump.
void Host::Changed() {
  if (dumpFile_.isEmpty()) return;
  QSaveFile f(dumpFile_);
  if (f.open(QIODevice::WriteOnly)) {
    f.write(QJsonDocument(Dump()).toJson());
    f.commit();
  }
}

// Replaces clients, actions and conversions with those of the fixture. The text is parsed before
// anything is cleared, so a file that is not a JSON object leaves the state untouched. After that
// the reading is lenient: missing fields take their defaults. The module list is not part of a
// fixture.
bool Host::LoadFixture(const QByteArray& json, QString* error) {
  QJsonParseError parse;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
  if (!doc.isObject()) {
    if (error) *error = parse.error != QJsonParseError::NoError ? parse.errorString() : "not a JSON object";
    return false;
  }
  const QJsonObject root = doc.object();
  clients.clear();
  actions.clear();
  conversions.clear();
  // Starts at 1 because 0 stands for "no action" in openedAction and in DataTypeObj.
  nextId_ = 1;
  openedAction = 0;
  withJournal = root.value("journal").toBool(true);
  std::map<QString, int> named;  // fixture names of actions, for "related" and "opened"
  std::vector<std::pair<int, QJsonArray>> relatedLater;
  for (const QJsonValue& cv : root.value("clients").toArray()) {
    const QJsonObject c = cv.toObject();
    ClientRecord client{c.value("firstName").toString(), c.value("lastName").toString(), JsonDate(c.value("date")), {}};
    for (const QJsonValue& sv : c.value("sessions").toArray()) {
      const QJsonObject s = sv.toObject();
      SessionRecord session{JsonDate(s.value("date")), {}};
      for (const QJsonValue& av : s.value("actions").toArray()) {
        const QJsonObject a = av.toObject();
        ActionRecord r;
        r.date = JsonDate(a.value("date"));
        r.modified = JsonDate(a.value("modified"));
        r.code = static_cast<SHORT>(a.value("code").toInt());
        r.format = a.value("format").toInt();
        r.description = a.value("description").toString();
        r.creator = a.value("creator").toInt();
        r.publicData = JsonBytes(a.value("publicData"));
        r.privateData = JsonBytes(a.value("privateData"));
        // An audiogram given as points replaces any format and public data read above, while a
        // code other than 0 is kept.
        if (a.contains("audiogram")) {
          const QJsonObject ag = a.value("audiogram").toObject();
          auto points = [](const QJsonValue& v) {
            std::vector<std::pair<int, int>> p;
            for (const QJsonValue& x : v.toArray())
              p.emplace_back(x.toArray().at(0).toInt(), x.toArray().at(1).toInt());
            return p;
          };
          r.format = kAudiogramFormat;
          if (!r.code) r.code = kAudiogram;
          r.publicData = BuildAudiogram200(points(ag.value("left")), points(ag.value("right")));
        }
        const int id = NewActionId();
        actions[id] = r;
        session.actions.push_back(id);
        if (a.contains("name")) named[a.value("name").toString()] = id;
        // A related name may belong to an action further down the file, so names are resolved only
        // after all actions have their ids.
        if (a.contains("related")) relatedLater.emplace_back(id, a.value("related").toArray());
      }
      client.sessions.push_back(std::move(session));
    }
    clients.push_back(std::move(client));
  }
  // A name that no action carries is skipped. If several actions share a name, the last one read
  // is meant.
  for (auto& [id, list] : relatedLater)
    for (const QJsonValue& n : list)
      if (named.count(n.toString())) actions[id].related.push_back(named[n.toString()]);
  // Without a setting the first client is current, or none (-1) if the fixture has no clients. A
  // position past the end also becomes -1.
  currentClient = root.value("currentClient").toInt(clients.empty() ? -1 : 0);
  if (currentClient >= int(clients.size())) currentClient = -1;
  // The default is the client's last session: 2 for three sessions, and -1, meaning none, for a
  // client without sessions.
  currentSession =
      currentClient >= 0 ? root.value("currentSession").toInt(int(clients[currentClient].sessions.size()) - 1) : -1;
  if (root.contains("opened"))
    openedAction = named.count(root.value("opened").toString()) ? named[root.value("opened").toString()] : 0;
  for (const QJsonValue& v : root.value("conversions").toArray()) {
    const QJsonObject c = v.toObject();
    conversions.push_back({static_cast<SHORT>(c.value("code").toInt()), c.value("from").toInt(), c.value("to").toInt(),
                           QByteArray::fromBase64(c.value("publicData").toString().toLatin1())});
  }
  return true;
}

// Walks from clients down to the actions that sessions list, so an action in no session appears at
// most as an id under "related". The result is no fixture to load again: "related" holds ids here,
// where a fixture has names.
QJsonObject Host::Dump() const {
  QJsonArray cs;
  for (const ClientRecord& c : clients) {
    QJsonArray ss;
    for (const SessionRecord& s : c.sessions) {
      QJsonArray as;
      for (int id : s.actions) {
        // Being const, this method uses at(), which throws for an unknown id. Every id in a
        // session's list must therefore have its record in `actions`.
        const ActionRecord& r = actions.at(id);
        QJsonArray related;
        for (int x : r.related) related.append(x);
        as.append(QJsonObject{{"id", id},
                              {"date", DateJson(r.date)},
                              {"modified", DateJson(r.modified)},
                              {"code", r.code},
                              {"format", int(r.format)},
                              {"newDevice", int(r.newDevice)},
                              {"newFitting", int(r.newFitting)},
                              {"description", r.description},
                              {"creator", int(r.creator)},
                              {"related", related},
                              {"publicData", BytesJson(r.publicData)},
                              {"privateData", BytesJson(r.privateData)}});
      }
      ss.append(QJsonObject{{"date", DateJson(s.date)}, {"actions", as}});
    }
    cs.append(QJsonObject{{"firstName", c.firstName}, {"lastName", c.lastName}, {"sessions", ss}});
  }
  return QJsonObject{
      {"clients", cs}, {"currentClient", currentClient}, {"requests", QJsonArray::fromStringList(requests)}};
}

// Returns 1 only if no module objects; otherwise the last answer other than 1 wins, so 1, 0, 1
// gives 0. Without any event sink the answer is 1. The informed flag starts from the caller's
// value and is passed on from module to module.
SHORT Host::FireSafeToClose(SHORT* userInformed) {
  SHORT result = 1, informed = userInformed ? *userInformed : 0;
  // Runs over a copy, because a module may release or create a server during the call and so
  // change `connections`. The other Fire methods do the same.
  for (Connection* c : std::vector<Connection*>(connections))
    if (c->events) {
      // Set before each call, so a module that leaves the answer alone counts as agreeing.
      SHORT r = 1;
      c->events->SafeToClose(c->server, &r, &informed);
      if (r != 1) result = r;
    }
  if (userInformed) *userInformed = informed;
  return result;
}

// The four action events differ only in the sink method they call: NOAH_FIRE(ActionAdded) defines
// Host::FireActionAdded, which calls ActionAdded on each sink. The two numbers are passed on as
// given; the records are neither looked up nor changed.
#define NOAH_FIRE(Name)                                           \
  void Host::Fire##Name(LONG session, LONG action) {              \
    for (Connection * c : std::vector<Connection*>(connections))  \
      if (c->events) c->events->Name(c->server, session, action); \
  }
NOAH_FIRE(ActionAdded)
NOAH_FIRE(ActionRemoved)
NOAH_FIRE(ActionRestored)
NOAH_FIRE(ActionUpdated)
#undef NOAH_FIRE

void Host::FireLanguageChanged(LONG lid) {
  for (Connection* c : std::vector<Connection*>(connections))
    if (c->events) c->events->LanguageChanged(c->server, lid);
}

com::ComPtr<IModuleServer> Host::NewModuleServer(std::function<void()> closeRequest) {
  return com::ComPtr<IModuleServer>(com::Make<ModuleServerObj>(this, std::move(closeRequest)).Get());
}

void Host::LoadModuleList() { modules = ReadModuleList(); }

// Reads the list back even after a failed write, so that `modules` shows what the registry really
// holds.
LONG Host::SaveModule(const ModuleRecord& m) {
  const LONG r = WriteModuleEntry(m);
  LoadModuleList();
  return r;
}

// Replaces `modules`, so a caller must not be looping over that list itself.
LONG Host::RemoveModule(const QString& key) {
  const LONG r = RemoveModuleEntry(key);
  LoadModuleList();
  return r;
}

// ---- The window ---------------------------------------------------------------

StandInWindow::StandInWindow(Host& host, QWidget* parent) : QWidget(parent), host_(host) {
  setObjectName("StandInWindow");
  setWindowTitle("Hearing-care host (stand-in)");
  lbl_client = new QLabel(this);
  lbl_client->setObjectName("lbl_client");
  cmb_modules = new QComboBox(this);
  cmb_modules->setObjectName("cmb_modules");
  btn_open = new QPushButton("Open", this);
  btn_open->setObjectName("btn_open");
  btn_close = new QPushButton("Close", this);
  btn_close->setObjectName("btn_close");
  area = new QWidget(this);
  area->setObjectName("area");
  connect(btn_open, &QPushButton::clicked, this, [this] { OpenChosen(); });
  connect(btn_close, &QPushButton::clicked, this, [this] { RequestClose(); });
  // The bar's height is added on top, which leaves the module an area of 1024 by 738.
  resize(1024, 738 + kBarHeight);
  Refresh();
}

HRESULT StandInWindow::OpenChosen() {
  const int i = cmb_modules->currentIndex();
  // Refresh fills the box in the order of Host::modules, so the box index is also the list index.
  // The test covers an empty box, whose index is -1, and a list that has become shorter since.
  if (i < 0 || i >= int(host_.modules.size())) return E_INVALIDARG;
  return OpenModule(host_.modules[std::size_t(i)].clsid);
}

// Must be called after any change of the current client, the module list or object_, because the
// window does not notice these by itself.
void StandInWindow::Refresh() {
  QString client = "No client";
  if (host_.currentClient >= 0) {
    const ClientRecord& c = host_.clients[std::size_t(host_.currentClient)];
    client = "Client: " + c.firstName + ' ' + c.lastName;
  }
  lbl_client->setText(client);
  // Refilling the box drops the user's choice, and the first module is selected again.
  cmb_modules->clear();
  for (const ModuleRecord& m : host_.modules) cmb_modules->addItem(m.name + " (" + m.Key() + ")");
  // One module can be open at a time, so at most one of the two buttons is enabled.
  btn_open->setEnabled(!object_ && !host_.modules.empty());
  btn_close->setEnabled(bool(object_));
}

void StandInWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  lbl_client->setGeometry(8, 4, 400, kBarHeight - 8);
  // The controls on the right keep their distance from the right edge. At a width of 1024 the box
  // spans 584 to 844, Open 852 to 932 and Close 936 to 1016.
  cmb_modules->setGeometry(width() - 440, 4, 260, kBarHeight - 8);
  btn_open->setGeometry(width() - 172, 4, 80, kBarHeight - 8);
  btn_close->setGeometry(width() - 88, 4, 80, kBarHeight - 8);
  area->setGeometry(0, kBarHeight, width(), height() - kBarHeight);
}

void StandInWindow::closeEvent(QCloseEvent* e) {
  // If the module refuses to close, the window stays open too.
  if (!RequestClose()) e->ignore();
}

StandInWindow::~StandInWindow() {
  // Closes without asking the module. This body runs before Qt deletes the child widgets, so the
  // module still has its area while it shuts down.
  if (object_) CloseModule();
}

// Creates the module's object, gives it the site and shows it in the area. The site must be set
// before DoVerb, since it is how the module finds its window and the module server while it
// starts. object_ is set only after success, so a failed open can be tried again.
HRESULT StandInWindow::OpenModule(const CLSID& clsid) {
  if (object_) return E_UNEXPECTED;
  com::ComPtr<IOleObject> object;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IOleObject::kIID, object.OutVoid());
  if (FAILED(hr)) return hr;
  // The module may hold the server longer than the window lives. The pointer is tested when the
  // request comes and again when the queued call runs, so a late request does nothing.
  QPointer<StandInWindow> self(this);
  auto server = host_.NewModuleServer([self] {
    // The module asks from inside one of its own calls: close afterwards.
    if (self)
      QMetaObject::invokeMethod(
          self,
          [self] {
            if (self) self->CloseModule();
          },
          Qt::QueuedConnection);
  });
  site_ = com::ComPtr<IUnknown>(static_cast<IOleClientSite*>(com::Make<SiteObj>(area, server).Get()));
  com::ComPtr<IOleClientSite> clientSite = site_.As<IOleClientSite>();
  object->SetClientSite(clientSite.Get());
  const RECT r{0, 0, area->width(), area->height()};
  hr = object->DoVerb(OLEIVERB_SHOW, nullptr, clientSite.Get(), 0, area, &r);
  if (FAILED(hr)) {
    // Takes the site back from the object before both are released, so that a half-opened module
    // does not hold on to it.
    object->SetClientSite(nullptr);
    site_.Reset();
    return hr;
  }
  object_ = object;
  Refresh();
  return S_OK;
}

// Closes only with the module's consent. It also returns true when nothing is open, so a window
// without a module closes at once.
bool StandInWindow::RequestClose() {
  if (!object_) return true;
  if (host_.FireSafeToClose() != 1) return false;
  CloseModule();
  return true;
}

void StandInWindow::CloseModule() {
  if (!object_) return;
  // Taking the pointer out first leaves object_ empty, so if Close leads back into this method,
  // the second call returns at once.
  com::ComPtr<IOleObject> object = std::move(object_);
  // The order matters from here: the module shuts down while it still has its site, then gives the
  // site up, and the last references go before unused libraries are freed. A library with objects
  // still alive would stay loaded.
  object->Close(0);
  object->SetClientSite(nullptr);
  object.Reset();
  site_.Reset();
  CoFreeUnusedLibraries();
  Refresh();
}

// ---- Installation -------------------------------------------------------------

namespace {

bool CallExport(const QString& library, const char* name, QString* error) {
  // RTLD_NOW resolves all symbols at load time, so a library with an unresolved one fails here
  // with a message and not in the middle of the call.
  void* handle = dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) *error = QString::fromLocal8Bit(dlerror());
    return false;
  }
  using Fn = HRESULT (*)();
  auto fn = reinterpret_cast<Fn>(dlsym(handle, name));
  // A missing export is treated like a failed call and reported the same way, as in
  // "DllRegisterServer failed (0x80004005)".
  const HRESULT hr = fn ? fn() : E_FAIL;
  dlclose(handle);
  if (FAILED(hr) && error) *error = QStringLiteral("%1 failed (0x%2)").arg(name).arg(quint32(hr), 8, 16, QChar('0'));
  return SUCCEEDED(hr);
}

}  // namespace

// The library registers its class first, so one that cannot do so never gets into the module list.
bool InstallModule(Host& host, const QString& library, const CLSID& clsid, QString* error) {
  const QFileInfo info(library);
  if (!CallExport(info.absoluteFilePath(), "DllRegisterServer", error)) return false;
  // The name is the file name without its last suffix: "fitting.so" gives "fitting". Manufacturer
  // and product are the same for each module installed here, so they share one key and a new
  // installation overwrites the entry of the last.
  ModuleRecord m{info.completeBaseName(), clsid, info.absolutePath(), kMakerCode, kMakerCode, 0};
  if (host.SaveModule(m) != ERROR_SUCCESS) {
    if (error) *error = "The module list cannot be written.";
    return false;
  }
  return true;
}

// Carries on after a failed unregistration, so the list entry goes even if the library can no
// longer be loaded; the result is still false. Entries are matched by class id, not by file.
bool UninstallModule(Host& host, const QString& library, const CLSID& clsid, QString* error) {
  const QFileInfo info(library);
  bool ok = CallExport(info.absoluteFilePath(), "DllUnregisterServer", error);
  // Works on a copy because RemoveModule reloads Host::modules, which would break a loop over the
  // list itself.
  for (const ModuleRecord& m : std::vector<ModuleRecord>(host.modules))
    if (m.clsid == clsid && host.RemoveModule(m.Key()) != ERROR_SUCCESS) ok = false;
  return ok;
}

// ---- Audiograms ---------------------------------------------------------------

QByteArray BuildAudiogram200(const std::vector<std::pair<int, int>>& left,
                             const std::vector<std::pair<int, int>>& right) {
  // Sizes in bytes. A curve has 206 bytes ahead of its points and 24 points of 10 bytes, 206 + 240
  // = 446, and 30 curves make 13380.
  constexpr int kCurve = 446, kCurves = 30, kPoints = 206, kPoint = 10;
  QByteArray data(kCurve * kCurves, '\0');
  // Writes 16 bits in little-endian order on any machine. The value must fit into 16 bits.
  auto put = [&](int offset, int value) { qToLittleEndian<qint16>(qint16(value), data.data() + offset); };
  // Puts -32767 into the first field of every point in every curve. This has to come before the
  // curves are filled: they overwrite it for the points they have, and the rest keep it.
  for (int c = 0; c < kCurves; ++c)
    for (int p = 0; p < 24; ++p) put(c * kCurve + kPoints + p * kPoint, -32767);
  auto curve = [&](int index, int kind, const std::vector<std::pair<int, int>>& points) {
    const int base = index * kCurve;
    put(base + 16, kind);
    put(base + 18, 1);
    put(base + 60, 2);  // threshold test
    // Points after the 24th are left out, since they would run into the next curve.
    for (std::size_t p = 0; p < points.size() && p < 24; ++p) {
      // Point 2 of curve 1, counted from 0, starts at 446 + 206 + 20 = 672.
      const int at = base + kPoints + int(p) * kPoint;
      put(at, points[p].first);
      // The second number of a pair is stored times ten: the pair 1000, 40 is written as 1000 and
      // 400.
      put(at + 2, points[p].second * 10);
      put(at + 4, 1);
      put(at + 6, 1);
      put(at + 8, 1);
    }
  };
  curve(0, 2, left);   // left air
  curve(1, 3, right);  // right air
  // The other 28 curves hold only zeros and the -32767 marks. A side without points still has its
  // kind and the two fields after it set.
  return data;
}

}  // namespace noah::standin
