// The objects the hearing-care host hands to a fitting module, as the module
// and the host both see them. Each interface lists its operations in the
// order of the host's method numbers (0-2 IUnknown, 3-6 IDispatch); the
// number stands beside each operation, so that a trace of either side can be
// read against the other. Lists count their items from 1.
//
// At this boundary texts are BSTRs, dates DATE numbers (days since
// 1899-12-30), data byte SAFEARRAYs (a null array and an empty one differ)
// and every failure an HRESULT with error information.
#pragma once

#include "com/com.h"

struct IAction;
struct IActions;
struct INoahClient;
struct INoahDataType;
struct INoahEvents;
struct INoahModuleEntry;
struct INoahModules;
struct INoahSession;
struct INoahSessions;

namespace noah {

// The module id this maker's module connects with (196 in both halves).
inline constexpr LONG kModuleId = 0x00C400C4;
// The low byte of an action's creator code for this maker's modules.
inline constexpr LONG kMakerCode = 196;
// The module number of the host's journal.
inline constexpr LONG kJournalModule = 65543;

// Data-type codes of the actions the module reads and writes.
enum DataTypeCode : SHORT {
  kAudiogram = 1,              // format 200
  kLeftRecordNewDevice = 129,  // after a device change
  kRightRecordNewDevice = 130,
  kLeftRecordSameDevice = 131,  // the same device as before
  kRightRecordSameDevice = 132,
};
inline constexpr LONG kAudiogramFormat = 200;
// What a data type's "new device" setting takes for a new device.
inline constexpr LONG kNewDeviceMark = 100;

}  // namespace noah

struct IModuleServer : IUnknown {
  static constexpr GUID kIID = com::Guid("{26D5FB61-194E-11D1-A464-00C04FC2A4C0}");
  using Base = IUnknown;
  virtual HRESULT get_CurrentClient(INoahClient** client) = 0;     // 7 (null when none)
  virtual HRESULT get_CurrentSession(INoahSession** session) = 0;  // 9 (null when none)
  // 10: the module's id in; three objects out, the second the action the
  // host opened the module with (null when none).
  virtual HRESULT Connect(LONG moduleId, IUnknown** result1, IAction** openedAction, IUnknown** result3) = 0;
  virtual HRESULT get_Modules(INoahModules** modules) = 0;                 // 17
  virtual HRESULT CloseModule() = 0;                                       // 27
  virtual HRESULT OpenModule(INoahModuleEntry* entry, LONG reserved) = 0;  // 33
  // New objects, in place of the host's two creatable classes.
  virtual HRESULT NewAction(IAction** action) = 0;
  virtual HRESULT NewDataType(INoahDataType** dataType) = 0;
  // Where the six events go; null stops them.
  virtual HRESULT SetEvents(INoahEvents* sink) = 0;
};

// The six events of the module server. The sender is the module server.
struct INoahEvents : IUnknown {
  static constexpr GUID kIID = com::Guid("{6A3B7C10-5E2D-4F41-9C55-0C4F1D2A7001}");
  using Base = IUnknown;
  virtual HRESULT SafeToClose(IUnknown* sender, SHORT* result, SHORT* userInformed) = 0;
  virtual HRESULT ActionAdded(IUnknown* sender, LONG sessionIndex, LONG actionIndex) = 0;
  virtual HRESULT ActionRemoved(IUnknown* sender, LONG sessionIndex, LONG actionIndex) = 0;
  virtual HRESULT ActionRestored(IUnknown* sender, LONG sessionIndex, LONG actionIndex) = 0;
  virtual HRESULT ActionUpdated(IUnknown* sender, LONG sessionIndex, LONG actionIndex) = 0;
  virtual HRESULT LanguageChanged(IUnknown* sender, LONG lid) = 0;
};

struct INoahClient : IUnknown {
  static constexpr GUID kIID = com::Guid("{6A3B7C10-5E2D-4F41-9C55-0C4F1D2A7002}");
  using Base = IUnknown;
  virtual HRESULT get_FirstName(BSTR* name) = 0;           // 10
  virtual HRESULT get_LastName(BSTR* name) = 0;            // 12
  virtual HRESULT get_Date(DATE* date) = 0;                // 14
  virtual HRESULT get_Sessions(INoahSessions** list) = 0;  // 15
};

struct INoahSession : IUnknown {
  static constexpr GUID kIID = com::Guid("{6A3B7C10-5E2D-4F41-9C55-0C4F1D2A7003}");
  using Base = IUnknown;
  virtual HRESULT get_Actions(IActions** list) = 0;  // 8
};

struct IActions : IUnknown {
  static constexpr GUID kIID = com::Guid("{6A3B7C10-5E2D-4F41-9C55-0C4F1D2A7004}");
  using Base = IUnknown;
  virtual HRESULT get_Count(LONG* count) = 0;                  // 7
  virtual HRESULT get_Item(LONG index, IAction** action) = 0;  // 8 (from 1)
  virtual HRESULT Add(IAction* action) = 0;                    // 13
};

struct INoahSessions : IUnknown {
  static constexpr GUID kIID = com::Guid("{6A3B7C10-5E2D-4F41-9C55-0C4F1D2A7005}");
  using Base = IUnknown;
  virtual HRESULT get_Item(LONG index, INoahSession** session) = 0;  // 8 (from 1)
  virtual HRESULT get_Count(LONG* count) = 0;                        // 10
};

struct INoahModules : IUnknown {
  static constexpr GUID kIID = com::Guid("{6A3B7C10-5E2D-4F41-9C55-0C4F1D2A7006}");
  using Base = IUnknown;
  virtual HRESULT get_Count(LONG* count) = 0;  // 8
  // 11: a VT_I4 index (from 1) or a VT_BSTR key.
  virtual HRESULT get_Item(VARIANT indexOrKey, INoahModuleEntry** entry) = 0;
};

struct INoahModuleEntry : IUnknown {
  static constexpr GUID kIID = com::Guid("{6A3B7C10-5E2D-4F41-9C55-0C4F1D2A7007}");
  using Base = IUnknown;
  virtual HRESULT get_Key(BSTR* key) = 0;              // 7
  virtual HRESULT get_ModuleNumber(LONG* number) = 0;  // 15 (65543: the journal)
};

struct IAction : IUnknown {
  static constexpr GUID kIID = com::Guid("{AE4E758D-1928-11D1-A463-00C04FC2A4C0}");
  using Base = IUnknown;
  virtual HRESULT get_ActionDate(DATE* date) = 0;                   // 7
  virtual HRESULT put_ActionDate(DATE date) = 0;                    // 8
  virtual HRESULT put_ModifiedDate(DATE date) = 0;                  // 10
  virtual HRESULT get_DataType(INoahDataType** type) = 0;           // 13
  virtual HRESULT put_DataType(INoahDataType* type) = 0;            // 14
  virtual HRESULT put_NewFitting(LONG value) = 0;                   // 16 (1 on each new fitting action)
  virtual HRESULT put_Description(BSTR text) = 0;                   // 18
  virtual HRESULT get_RelatedActions(IActions** list) = 0;          // 19
  virtual HRESULT get_PublicData(SAFEARRAY** data) = 0;             // 21
  virtual HRESULT put_PublicData(SAFEARRAY* data) = 0;              // 22
  virtual HRESULT get_PrivateData(SAFEARRAY** data) = 0;            // 23
  virtual HRESULT put_PrivateData(SAFEARRAY* data) = 0;             // 24
  virtual HRESULT get_SessionActions(IActions** list) = 0;          // 26
  virtual HRESULT ConvertTo(LONG format, IAction** converted) = 0;  // 29
  virtual HRESULT get_CreatorCode(LONG* code) = 0;                  // 33
};

struct INoahDataType : IUnknown {
  static constexpr GUID kIID = com::Guid("{6A3B7C10-5E2D-4F41-9C55-0C4F1D2A7008}");
  using Base = IUnknown;
  virtual HRESULT get_Code(SHORT* code) = 0;      // 7
  virtual HRESULT put_Code(SHORT code) = 0;       // 8
  virtual HRESULT get_Format(LONG* format) = 0;   // 9
  virtual HRESULT put_Format(LONG format) = 0;    // 10
  virtual HRESULT put_NewDevice(LONG value) = 0;  // 15 (100 for a new device)
};
