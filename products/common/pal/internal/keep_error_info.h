// Keeps the first failure's error information while a closing step runs.
#pragma once

#include "com/com.h"
#include "com/errorinfo.h"

namespace pal {

class KeepErrorInfo {
 public:
  KeepErrorInfo() { GetErrorInfo(0, info_.Out()); }
  ~KeepErrorInfo() { SetErrorInfo(0, info_.Get()); }
  KeepErrorInfo(const KeepErrorInfo&) = delete;
  KeepErrorInfo& operator=(const KeepErrorInfo&) = delete;

 private:
  com::ComPtr<IErrorInfo> info_;
};

}  // namespace pal
