// The data log: entries of numbers whose units belong to the product library
// that fills them.
#pragma once

#include <vector>

#include "qel/datalog.h"

namespace qel::values {

// One log record. Its numbers are independent of each other and start at zero, so a field that was
// not put reads as 0.
class CDataLogEntry final : public com::Object<CDataLogEntry, IDataLogEntry3> {
 public:
  HRESULT get_TimeStamp(LONG* rval) override;
  HRESULT put_TimeStamp(LONG value) override;
  HRESULT get_LogBattLevel(LONG* rval) override;
  HRESULT put_LogBattLevel(LONG value) override;
  HRESULT get_LogMemory(INT* rval) override;
  HRESULT put_LogMemory(INT value) override;
  HRESULT get_LogVC(DOUBLE* rval) override;
  HRESULT put_LogVC(DOUBLE value) override;
  HRESULT get_LogLEQ(LONG* rval) override;
  HRESULT put_LogLEQ(LONG value) override;
  HRESULT get_LogEC(LONG* rval) override;
  HRESULT put_LogEC(LONG value) override;
  HRESULT get_LogStreaming(INT* rval) override;
  HRESULT put_LogStreaming(INT value) override;

 private:
  LONG timeStamp_ = 0;
  LONG battLevel_ = 0;
  INT memory_ = 0;
  DOUBLE vc_ = 0.0;
  LONG leq_ = 0;
  LONG ec_ = 0;
  INT streaming_ = 0;
};

// Log of entries in the order they were added. Duplicates are not looked for: adding the same
// entry twice stores two references to one object.
class CDataLog final : public com::Object<CDataLog, IDataLog> {
 public:
  HRESULT Add(IDataLogEntry* req) override;
  HRESULT Clear() override;
  HRESULT get_Count(LONG* rval) override;
  HRESULT get_Item(LONG index, IDataLogEntry** rval) override;
  HRESULT get__NewEnum(IUnknown** rval) override;

 private:
  // Add refuses null, so an element taken from here can be used without a null check. Each element
  // holds one reference until Clear or the end of the log.
  std::vector<com::ComPtr<IDataLogEntry>> entries_;
};

}  // namespace qel::values
