// Small pieces the controller models share: closing steps that keep the
// first failure, fields kept in reverse bit order, and requests taken with
// all of their bytes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "com/com.h"
#include "com/errorinfo.h"
#include "controller_model.h"

namespace kwo {

using com::KeepErrorInfo;

// Runs a closing step after an operation that ended with `hr`; `close` is
// told whether the operation succeeded. The first failure is the one
// reported; a closing failure counts only after success.
template <class Close>
HRESULT CloseAfter(HRESULT hr, Close close) {
  if (FAILED(hr)) {
    KeepErrorInfo keep;
    close(false);
    return hr;
  }
  return close(true);
}

// The low `bits` bits of `value` in reverse order.
constexpr std::uint32_t ReverseBits(std::uint32_t value, int bits) {
  std::uint32_t out = 0;
  for (int i = 0; i < bits; ++i, value >>= 1) out = (out << 1) | (value & 1u);
  return out;
}

// A request's fields and its bytes, up to `limit`; the first read is kept
// short, so that the usual page-sized requests copy no more than they hold.
inline HRESULT TakeRequest(IRequests* requests, LONG index, RequestFields* fields, com::ComPtr<IRequest>* request,
                           LONG limit = 65536) {
  constexpr LONG kFirstReadBytes = 512;
  const LONG first = std::min(limit, kFirstReadBytes);
  HRESULT hr = ReadRequest(requests, index, fields, request->Out(), first);
  if (FAILED(hr)) return hr;
  if (LONG(fields->data.size()) == first && limit > first) {
    fields->data.resize(std::size_t(limit));
    LONG actual = 0;
    if (FAILED(hr = (*request)->GetData(limit, fields->data.data(), &actual))) return hr;
    fields->data.resize(std::size_t(std::max<LONG>(actual, 0)));
  }
  return S_OK;
}

}  // namespace kwo
