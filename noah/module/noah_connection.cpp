/*
 * Keeps the module's single connection to the host and passes the host's events to one sink.
 * SetHostSite has to come before the first GetNoah, which asks the site for its module server,
 * connects and caches the result until ReleaseNoah. Events arrive at an EventRelay, which goes
 * through its TNoah to the current sink.
 */
#include "noah_connection.h"

#include "toolkit_call.h"

namespace noah::module {

ULONG SafeInterfacedObject::Release() {
  // The count is copied because the members are gone after the delete. The destroying_ flag stops
  // a second delete when an AddRef and Release pair during destruction brings the count back to 0.
  const ULONG n = --refs_;
  if (n == 0 && !destroying_) {
    destroying_ = true;
    delete this;
  }
  return n;
}

namespace {

class TNoah;

// The host calls this object; it passes each event to the connection, which
// may already be gone when the host still holds it.
class EventRelay final : public com::Object<EventRelay, INoahEvents> {
 public:
  explicit EventRelay(TNoah* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }
  HRESULT SafeToClose(IUnknown* sender, SHORT* result, SHORT* userInformed) override;
  HRESULT ActionAdded(IUnknown* sender, LONG s, LONG a) override;
  HRESULT ActionRemoved(IUnknown* sender, LONG s, LONG a) override;
  HRESULT ActionRestored(IUnknown* sender, LONG s, LONG a) override;
  HRESULT ActionUpdated(IUnknown* sender, LONG s, LONG a) override;
  HRESULT LanguageChanged(IUnknown* sender, LONG lid) override;

 private:
  // Not counted: TNoah holds the relay, so a counted pointer back would keep both alive for ever.
  TNoah* owner_;
};

class TNoah final : public SafeInterfacedObject, public INoah {
 public:
  explicit TNoah(com::ComPtr<IModuleServer> server) : server_(std::move(server)) {}
  ~TNoah() override {
    if (relay_) {
      // Detaching comes first, so an event that arrives during SetEvents or later finds no owner
      // and is dropped. If Connect failed before making the relay, there is nothing to unhook.
      relay_->Detach();
      if (server_) server_->SetEvents(nullptr);
    }
  }

  // Connects and hooks the events; raises on a failed connect.
  void Connect() {
    fitting::Check(server_->Connect(kModuleId, result1_.Out(), opened_.Out(), result3_.Out()));
    relay_ = com::Make<EventRelay>(this);
    if (!relay_) fitting::Check(E_OUTOFMEMORY);
    fitting::Check(server_->SetEvents(relay_.Get()));
  }

  // Both bases declare the counting methods; these overrides send either one to the same count.
  ULONG AddRef() override { return SafeInterfacedObject::AddRef(); }
  ULONG Release() override { return SafeInterfacedObject::Release(); }
  ModuleServer GetModuleServer() override { return ModuleServer(server_); }
  com::ComPtr<IUnknown> GetConnectResult1() override { return result1_; }
  Action GetOpenedAction() override { return Action(opened_); }
  // sinkObject_ becomes null by itself when the sink's QObject is destroyed, so the raw sink_ is
  // handed out only while that object lives.
  HostSink* GetEventSink() override { return sinkObject_ ? sink_ : nullptr; }
  void SetEventSink(HostSink* sink) override {
    sink_ = sink;
    sinkObject_ = sink ? sink->SinkObject() : nullptr;
  }

 private:
  com::ComPtr<IModuleServer> server_;
  com::ComPtr<IUnknown> result1_;
  com::ComPtr<IAction> opened_;
  com::ComPtr<IUnknown> result3_;
  com::ComPtr<EventRelay> relay_;
  HostSink* sink_ = nullptr;
  QPointer<QObject> sinkObject_;
  friend class EventRelay;
};

// Each handler passes the event on unchanged, or drops it without a sink.
template <class F>
HRESULT Forward(TNoah* owner, F&& f) {
  if (!owner) return S_OK;
  if (HostSink* sink = owner->GetEventSink()) f(*sink);
  return S_OK;
}

HRESULT EventRelay::SafeToClose(IUnknown* sender, SHORT* result, SHORT* userInformed) {
  // Checked before forwarding, because the sink receives references made from these pointers.
  if (!result || !userInformed) return E_POINTER;
  return Forward(owner_, [&](HostSink& s) { s.SafeToClose(sender, *result, *userInformed); });
}
HRESULT EventRelay::ActionAdded(IUnknown* sender, LONG s, LONG a) {
  return Forward(owner_, [&](HostSink& k) { k.ActionAdded(sender, s, a); });
}
HRESULT EventRelay::ActionRemoved(IUnknown* sender, LONG s, LONG a) {
  return Forward(owner_, [&](HostSink& k) { k.ActionRemoved(sender, s, a); });
}
HRESULT EventRelay::ActionRestored(IUnknown* sender, LONG s, LONG a) {
  return Forward(owner_, [&](HostSink& k) { k.ActionRestored(sender, s, a); });
}
HRESULT EventRelay::ActionUpdated(IUnknown* sender, LONG s, LONG a) {
  return Forward(owner_, [&](HostSink& k) { k.ActionUpdated(sender, s, a); });
}
HRESULT EventRelay::LanguageChanged(IUnknown* sender, LONG lid) {
  return Forward(owner_, [&](HostSink& k) { k.LanguageChanged(sender, lid); });
}

// A static inside a function is made on first use, whatever the order in which source files are
// initialised.
com::ComPtr<IOleClientSite>& HostSite() {
  static com::ComPtr<IOleClientSite> site;
  return site;
}
com::ComPtr<INoah>& TheNoah() {
  static com::ComPtr<INoah> noah;
  return noah;
}

}  // namespace

// Does not touch a connection already made; the new site counts from the next time GetNoah has to
// connect.
void SetHostSite(IOleClientSite* site) { HostSite() = site; }

com::ComPtr<INoah> GetNoah() {
  if (TheNoah()) return TheNoah();
  com::ComPtr<IModuleServer> server;
  // Without a site, or when the site lacks the interface, server stays null and the next line
  // raises.
  if (HostSite()) HostSite()->QueryInterface(IModuleServer::kIID, server.OutVoid());
  if (!server) throw fitting::ToolkitError(E_NOINTERFACE, "The host offers no module server.");
  com::ComPtr<TNoah> noah(new TNoah(server));
  noah->Connect();  // raises; the new object then goes with `noah`
  // Stored only after Connect succeeded, so a failed attempt leaves nothing cached and the next
  // call tries again.
  TheNoah() = com::ComPtr<INoah>(noah.Get());
  return TheNoah();
}

// Drops only the cached reference: NoahConnected turns false at once, but the object lives on
// while a caller still holds it.
void ReleaseNoah() { TheNoah().Reset(); }

bool NoahConnected() { return bool(TheNoah()); }

}  // namespace noah::module
