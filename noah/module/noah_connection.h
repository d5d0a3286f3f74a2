// The module's one connection to the host: it takes the host's module
// server from the client site, connects once with the module's id, keeps what
// the host returns and forwards the host's six events to one sink, the host
// form. Everything else reaches the host through GetNoah.
#pragma once

#include <QPointer>
#include <atomic>

#include "noah_adapter.h"
#include "ole.h"

namespace noah::module {

// Reference counted; a reference taken and dropped while the object is being
// destroyed does not destroy it a second time.
class SafeInterfacedObject {
 public:
  ULONG AddRef() { return ++refs_; }
  ULONG Release();
  ULONG RefCount() const { return refs_.load(); }

 protected:
  SafeInterfacedObject() = default;
  virtual ~SafeInterfacedObject() = default;

 private:
  std::atomic<ULONG> refs_{0};
  bool destroying_ = false;
};

// The target of the host's events: the host form. It is held without a
// reference; `SinkObject` tells when it is gone.
class HostSink {
 public:
  virtual QObject* SinkObject() = 0;
  virtual void SafeToClose(IUnknown* sender, SHORT& result, SHORT& userInformed) = 0;
  virtual void ActionRemoved(IUnknown* sender, LONG sessionIndex, LONG actionIndex) = 0;
  virtual void ActionUpdated(IUnknown* sender, LONG sessionIndex, LONG actionIndex) = 0;
  virtual void ActionAdded(IUnknown* sender, LONG sessionIndex, LONG actionIndex) = 0;
  virtual void ActionRestored(IUnknown* sender, LONG sessionIndex, LONG actionIndex) = 0;
  virtual void LanguageChanged(IUnknown* sender, LONG lid) = 0;

 protected:
  ~HostSink() = default;
};

class INoah {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual ModuleServer GetModuleServer() = 0;
  virtual com::ComPtr<IUnknown> GetConnectResult1() = 0;
  virtual Action GetOpenedAction() = 0;
  // Null once the sink's object is gone.
  virtual HostSink* GetEventSink() = 0;
  virtual void SetEventSink(HostSink* sink) = 0;

 protected:
  ~INoah() = default;
};

// The client site that GetNoah takes the module server from; the embedding
// object sets it before it creates the host form.
void SetHostSite(IOleClientSite* site);

// The connection, made on the first call. A failed connect raises
// fitting::ToolkitError and keeps nothing, so the next call tries again.
com::ComPtr<INoah> GetNoah();
// Drops the module's reference; the connection ends with the last one.
void ReleaseNoah();
// Whether a connection is held (tests).
bool NoahConnected();

}  // namespace noah::module
