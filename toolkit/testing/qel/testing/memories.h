// Memories and their request queues as tests fill and read them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/com.h"
#include "qel/memory.h"

namespace qel::testing {

// The text of a BSTR, which is freed.
inline std::string Text(BSTR s) {
  std::string t = com::ToUtf8(s);
  SysFreeString(s);
  return t;
}

// 32 bytes that differ by seed.
inline std::vector<BYTE> Pattern(BYTE seed) {
  std::vector<BYTE> bytes(32);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = BYTE(seed + i * 7);
  return bytes;
}

inline com::ComPtr<IRequests> RequestsOf(IMemory* memory) {
  com::ComPtr<IRequests> requests;
  com::ComPtr<IMemory>(memory).As<IMemory2>()->get_Requests(requests.Out());
  return requests;
}

inline void AddRequest(IMemory* memory, LONG address, LONG subAddress, std::vector<BYTE> data) {
  ASSERT_EQ(RequestsOf(memory)->AddRequest(address, subAddress, VARIANT_FALSE, LONG(data.size()),
                                           data.empty() ? nullptr : data.data()),
            S_OK);
}

inline std::vector<BYTE> RequestData(IMemory* memory, LONG index) {
  com::ComPtr<IRequest> request;
  EXPECT_EQ(RequestsOf(memory)->get_Item(index, request.Out()), S_OK);
  std::vector<BYTE> data(512);
  LONG actual = 0;
  if (request) request->GetData(512, data.data(), &actual);
  data.resize(std::size_t(actual));
  return data;
}

}  // namespace qel::testing
