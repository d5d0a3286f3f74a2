// The data log that a product reads from a processor: a collection of entries.
#pragma once

#include "com/com.h"
#include "qel/typelib.h"

// Declares the COM interfaces of a data log: a collection of entries, where each entry is a set of
// numbers that can be read and written. ICorsiveProduct5::ReadLog and ReadLogSafe hand the
// collection back through their last argument, and the reader walks it by Count and Item or by the
// enumerator. Later fields sit in derived interfaces, so a caller holding an IDataLogEntry asks by
// QueryInterface for IDataLogEntry2 or IDataLogEntry3 before it uses them. The dispatch tables
// give the same members to callers that work by name.
struct IDataLogEntry : IDispatch {
  static constexpr GUID kIID = com::Guid("{D62FDD31-220D-4241-B589-676A0159FF5B}");
  using Base = IDispatch;
  virtual HRESULT get_TimeStamp(LONG* rval) = 0;
  virtual HRESULT put_TimeStamp(LONG value) = 0;
  virtual HRESULT get_LogBattLevel(LONG* rval) = 0;
  virtual HRESULT put_LogBattLevel(LONG value) = 0;
  virtual HRESULT get_LogMemory(INT* rval) = 0;
  virtual HRESULT put_LogMemory(INT value) = 0;
  virtual HRESULT get_LogVC(DOUBLE* rval) = 0;
  virtual HRESULT put_LogVC(DOUBLE value) = 0;
  virtual HRESULT get_LogLEQ(LONG* rval) = 0;
  virtual HRESULT put_LogLEQ(LONG value) = 0;
};

// The added field comes with a new interface id and leaves the base untouched. Callers find
// methods by their slot, so inserting or reordering methods in IDataLogEntry would make existing
// binaries call the wrong one.
struct IDataLogEntry2 : IDataLogEntry {
  static constexpr GUID kIID = com::Guid("{0D79C004-3396-4812-930A-1598673CFD65}");
  using Base = IDataLogEntry;
  virtual HRESULT get_LogEC(LONG* rval) = 0;
  virtual HRESULT put_LogEC(LONG value) = 0;
};

struct IDataLogEntry3 : IDataLogEntry2 {
  static constexpr GUID kIID = com::Guid("{305A2496-CDC2-4361-A73E-7AEB78D359AE}");
  using Base = IDataLogEntry2;
  virtual HRESULT get_LogStreaming(INT* rval) = 0;
  virtual HRESULT put_LogStreaming(INT value) = 0;
};

struct IDataLog : IDispatch {
  static constexpr GUID kIID = com::Guid("{BA018252-E032-482B-A478-2034E081B1A3}");
  using Base = IDispatch;
  // Add takes the base entry type and Item returns it, so one log can hold entries of each of the
  // three interfaces.
  virtual HRESULT Add(IDataLogEntry* req) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT get_Count(LONG* rval) = 0;
  virtual HRESULT get_Item(LONG index, IDataLogEntry** rval) = 0;
  virtual HRESULT get__NewEnum(IUnknown** rval) = 0;
};

inline constexpr const GUID& IID_IDataLogEntry = IDataLogEntry::kIID;
inline constexpr const GUID& IID_IDataLogEntry2 = IDataLogEntry2::kIID;
inline constexpr const GUID& IID_IDataLogEntry3 = IDataLogEntry3::kIID;
inline constexpr const GUID& IID_IDataLog = IDataLog::kIID;

// The get and the put of a property share one id, which is the slot of the get: TimeStamp holds
// slots 0 and 1, so LogBattLevel has 0x60020002.
COM_DISPATCH_TABLE(IDataLogEntry, com::DispGet<&IDataLogEntry::get_TimeStamp>(u"TimeStamp", 0x60020000),
                   com::DispPut<&IDataLogEntry::put_TimeStamp>(u"TimeStamp", 0x60020000),
                   com::DispGet<&IDataLogEntry::get_LogBattLevel>(u"LogBattLevel", 0x60020002),
                   com::DispPut<&IDataLogEntry::put_LogBattLevel>(u"LogBattLevel", 0x60020002),
                   com::DispGet<&IDataLogEntry::get_LogMemory>(u"LogMemory", 0x60020004),
                   com::DispPut<&IDataLogEntry::put_LogMemory>(u"LogMemory", 0x60020004),
                   com::DispGet<&IDataLogEntry::get_LogVC>(u"LogVC", 0x60020006),
                   com::DispPut<&IDataLogEntry::put_LogVC>(u"LogVC", 0x60020006),
                   com::DispGet<&IDataLogEntry::get_LogLEQ>(u"LogLEQ", 0x60020008),
                   com::DispPut<&IDataLogEntry::put_LogLEQ>(u"LogLEQ", 0x60020008))

COM_DISPATCH_TABLE(IDataLogEntry2, com::DispGet<&IDataLogEntry2::get_LogEC>(u"LogEC", 0x60030000),
                   com::DispPut<&IDataLogEntry2::put_LogEC>(u"LogEC", 0x60030000))

COM_DISPATCH_TABLE(IDataLogEntry3, com::DispGet<&IDataLogEntry3::get_LogStreaming>(u"LogStreaming", 0x60040000),
                   com::DispPut<&IDataLogEntry3::put_LogStreaming>(u"LogStreaming", 0x60040000))

COM_DISPATCH_TABLE(IDataLog, com::DispMethod<&IDataLog::Add>(u"Add", 0x60020000),
                   com::DispMethod<&IDataLog::Clear>(u"Clear", 0x60020001),
                   com::DispGet<&IDataLog::get_Count>(u"Count", 0x60020002),
                   com::DispGet<&IDataLog::get_Item>(u"Item", 0),
                   com::DispGet<&IDataLog::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM))
