// The I2C side of a programmer, when it has one. A programmer without I2C
// support does not answer II2CProgrammer; the holder then stays empty, and
// callers take that as "the single wire".
#pragma once

#include "com/com.h"
#include "qel/programmers.h"

namespace pal {

class I2CProgrammerHolder {
 public:
  explicit I2CProgrammerHolder(IUnknown* programmer) {
    if (programmer) programmer->QueryInterface(IID_II2CProgrammer, i2c_.OutVoid());
  }
  explicit operator bool() const { return bool(i2c_); }
  II2CProgrammer* operator->() const { return i2c_.Get(); }
  II2CProgrammer* Get() const { return i2c_.Get(); }

  // True only when the ear is driven over I2C; a failed query is the single wire.
  bool SpeaksI2C(EarConstants ear) const {
    CommProtocolConstants protocol = fSDA;
    return i2c_ && SUCCEEDED(i2c_->GetProtocol(ear, &protocol)) && protocol == fI2C;
  }

 private:
  com::ComPtr<II2CProgrammer> i2c_;
};

inline I2CProgrammerHolder QueryI2CProgrammer(IUnknown* programmer) { return I2CProgrammerHolder(programmer); }

}  // namespace pal
