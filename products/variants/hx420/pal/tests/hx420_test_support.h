// Shared pieces of the HX420 chip-layer tests: an independent bit reader for
// pages, a real core with the layer's messages, and memories answered as a
// programmer would answer them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com/com.h"
#include "com/errorinfo.h"
#include "page_bits.h"
#include "page_codec_hx420.h"
#include "pal_hx420.h"
#include "pal_messages_hx420.h"
#include "pal_records_hx420.h"
#include "qel/programmers.h"
#include "qel/qel_core.h"
#include "values/values.h"

namespace hx420::test {

using Page = std::array<std::uint8_t, kPageBytesHx420>;

using pal::testing::Bits;
using pal::testing::PutBits;

inline Page Encode(int wordAddress, const PalParamsHx420& p, PalStateHx420& s) {
  Page page{};
  EncodePage(wordAddress, p, s, page.data());
  return page;
}

struct Request {
  LONG address = 0;
  LONG subAddress = 0;
  bool absolute = false;
  std::vector<BYTE> data;
};

inline std::vector<Request> RequestsOf(IUnknown* memory) {
  std::vector<Request> out;
  com::ComPtr<IMemory2> m;
  if (!memory || FAILED(memory->QueryInterface(IID_IMemory2, m.OutVoid()))) return out;
  com::ComPtr<IRequests> list;
  m->get_Requests(list.Out());
  LONG count = 0;
  list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    com::ComPtr<IRequest> item;
    list->get_Item(i, item.Out());
    Request r;
    VARIANT_BOOL abs = VARIANT_FALSE;
    item->get_Address(&r.address);
    item->get_SubAddress(&r.subAddress);
    item->get_AbsoluteAddress(&abs);
    r.absolute = abs != VARIANT_FALSE;
    BYTE bytes[256] = {};
    LONG got = 0;
    item->GetData(256, bytes, &got);
    r.data.assign(bytes, bytes + got);
    out.push_back(r);
  }
  return out;
}

// Gives every request of a memory its answer: bytes by subaddress, else
// `fill` zero bytes.
inline void Answer(IUnknown* memory, const std::map<LONG, std::vector<BYTE>>& answers, int fill = 64) {
  com::ComPtr<IMemory2> m;
  ASSERT_EQ(memory->QueryInterface(IID_IMemory2, m.OutVoid()), S_OK);
  com::ComPtr<IRequests> list;
  m->get_Requests(list.Out());
  LONG count = 0;
  list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    com::ComPtr<IRequest> item;
    list->get_Item(i, item.Out());
    LONG sub = 0;
    item->get_SubAddress(&sub);
    std::vector<BYTE> data(std::size_t(fill), 0);
    if (auto it = answers.find(sub); it != answers.end()) data = it->second;
    item->SetData(LONG(data.size()), data.data());
  }
}

// A layer on a real core, with the layer's own messages.
class PalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = &pal::PalUseMessageTables(Hx420MessageTables());
    ASSERT_EQ(qel::CreateCore2Object(IID_ICore, core_.OutVoid()), S_OK);
    pal_ = std::make_unique<CPalHx420>();
    ASSERT_EQ(pal_->Init(core_.Get()), S_OK);
  }
  void TearDown() override {
    pal_.reset();
    core_.Reset();
    pal::PalUseMessageTables(*previous_);
    EXPECT_EQ(com::ThisModule().objects.load(), 0) << "objects left alive";
  }

  // A reset record with its linear values as the derivation would set them.
  static PalParamsHx420 Fresh() {
    PalParamsHx420 p;
    p.Reset();
    return p;
  }

  const pal::PalMessageTables* previous_ = nullptr;
  com::ComPtr<ICore> core_;
  std::unique_ptr<CPalHx420> pal_;
};

inline std::string ErrorText() { return com::TakeErrorDescription(); }

}  // namespace hx420::test
