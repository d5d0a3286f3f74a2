// The embedding interfaces between the host and the module's object, with
// their standard identifiers, holding the operations the two sides use. A
// window is a widget of the host process: the module builds its forms in the
// host's QApplication.
#pragma once

#include "com/com.h"

// Declares the contract by which a host embeds the module's object: the host drives it through the
// object, in-place, view, data, storage and running interfaces, and the object answers through the
// site and the advise sinks it was given. The identifiers are the standard ones but the operation
// lists are shortened, so both sides must be built from these same declarations; adding or
// reordering a virtual method on one side alone would send calls to the wrong slot. Windows pass
// as plain QWidget pointers, which are valid only inside one process.
class QWidget;
using HostWindow = QWidget*;

struct RECT {
  LONG left, top, right, bottom;
};
// By OLE convention extents are in hundredths of a millimetre, so 2540 is one inch, while in-place
// rectangles are in pixels.
struct SIZEL {
  LONG cx, cy;
};

// Values for DoVerb. The negative numbers are predefined by OLE; an object's own verbs count up
// from 0, the primary one.
constexpr LONG OLEIVERB_PRIMARY = 0;
constexpr LONG OLEIVERB_SHOW = -1;
constexpr LONG OLEIVERB_OPEN = -2;
constexpr LONG OLEIVERB_HIDE = -3;
constexpr LONG OLEIVERB_UIACTIVATE = -4;
constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;

// Single bits, combined with OR in the status of GetMiscStatus: all three together give 0x8801.
constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
constexpr DWORD OLEMISC_ALWAYSRUN = 0x800;
constexpr DWORD OLEMISC_ALIGNABLE = 0x8000;

// Both values have the top bit set, so FAILED is true for them.
constexpr HRESULT OLEOBJ_E_NOVERBS = MakeHResult(0x80040180);
constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201);

// The object calls the sink. These operations return nothing, so a sink cannot report an error
// back.
struct IAdviseSink : IUnknown {
  static constexpr GUID kIID = com::Guid("{0000010F-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual void OnViewChange(DWORD aspect, LONG index) = 0;
  virtual void OnClose() = 0;
};

struct IOleClientSite : IUnknown {
  static constexpr GUID kIID = com::Guid("{00000118-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT ShowObject() = 0;
};

// Base of both the in-place site and the in-place object, so each side can ask the other for its
// window.
struct IOleWindow : IUnknown {
  static constexpr GUID kIID = com::Guid("{00000114-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT GetWindow(HostWindow* window) = 0;
};

struct IOleInPlaceSite : IOleWindow {
  static constexpr GUID kIID = com::Guid("{00000119-0000-0000-C000-000000000046}");
  using Base = IOleWindow;
  virtual HRESULT OnInPlaceActivate() = 0;
};

struct IOleInPlaceObject : IOleWindow {
  static constexpr GUID kIID = com::Guid("{00000113-0000-0000-C000-000000000046}");
  using Base = IOleWindow;
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT UIDeactivate() = 0;
  virtual HRESULT SetObjectRects(const RECT* position, const RECT* clip) = 0;
};

struct IDataObject : IUnknown {
  static constexpr GUID kIID = com::Guid("{0000010E-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  // The connection number handed out here is what DUnadvise takes, so the caller must keep it to
  // end the notifications.
  virtual HRESULT DAdvise(const void* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT DUnadvise(DWORD connection) = 0;
};

struct IViewObject : IUnknown {
  static constexpr GUID kIID = com::Guid("{0000010D-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT Draw(DWORD aspect, LONG index, const RECT* bounds) = 0;
  // There is no connection number, because a view object holds one sink at a time and a new call
  // replaces it.
  virtual HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) = 0;
  virtual HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) = 0;
};

struct IViewObject2 : IViewObject {
  static constexpr GUID kIID = com::Guid("{00000127-0000-0000-C000-000000000046}");
  using Base = IViewObject;
  virtual HRESULT GetExtent(DWORD aspect, LONG index, SIZEL* size) = 0;
};

// Linking is not offered; the interface is answered and holds nothing.
struct IOleLink : IUnknown {
  static constexpr GUID kIID = com::Guid("{0000011D-0000-0000-C000-000000000046}");
  using Base = IUnknown;
};

struct IOleCache : IUnknown {
  static constexpr GUID kIID = com::Guid("{0000011E-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT Cache(const void* format, DWORD flags, DWORD* connection) = 0;
};

struct IRunnableObject : IUnknown {
  static constexpr GUID kIID = com::Guid("{00000126-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT Run(IUnknown* bindContext) = 0;
  // Answers a BOOL, not an HRESULT: 0 means not running, yet SUCCEEDED would accept it.
  virtual BOOL IsRunning() = 0;
  virtual HRESULT LockRunning(BOOL lock, BOOL lastUnlockCloses) = 0;
  virtual HRESULT SetContainedObject(BOOL contained) = 0;
};

struct IPersistStorage : IUnknown {
  static constexpr GUID kIID = com::Guid("{0000010A-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  // S_OK means changed and S_FALSE unchanged. Both count as success, so compare with S_OK instead
  // of using SUCCEEDED.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT InitNew(IUnknown* storage) = 0;
};

struct IOleObject : IUnknown {
  static constexpr GUID kIID = com::Guid("{00000112-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  // By the COM rule for out pointers, the caller gets its own reference and must release it.
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  virtual HRESULT SetHostNames(LPCOLESTR application, LPCOLESTR document) = 0;
  virtual HRESULT Close(DWORD saveOption) = 0;
  virtual HRESULT DoVerb(LONG verb, const void* message, IOleClientSite* site, LONG index, HostWindow parent,
                         const RECT* position) = 0;
  virtual HRESULT EnumVerbs(IUnknown** verbs) = 0;
  virtual HRESULT SetExtent(DWORD aspect, const SIZEL* size) = 0;
  virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT Unadvise(DWORD connection) = 0;
  virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
};
