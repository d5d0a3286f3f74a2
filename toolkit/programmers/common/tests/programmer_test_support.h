// What the component tests of the programmers share beyond the toolkit's
// testing library: a write, burn and read round trip on one ear, and a
// programmer taken from Qel.Core2's catalog.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel/qel.h"
#include "qel/testing/memories.h"
#include "qel/testing/servers.h"

namespace kwo::testing {

using qel::testing::AddRequest;
using qel::testing::kQelKey;
using qel::testing::Pattern;
using qel::testing::RegisterServers;
using qel::testing::RequestData;
using qel::testing::RequestsOf;
using qel::testing::Text;

// On an open programmer: identifies a KC101 on the ear, initialises it, writes
// a register page, burns a page of memory 1 with verification and reads both back.
// Every successful call leaves the thread without error information.
inline void IdentifyReadWriteBurn(IProgrammer2* programmer, EarConstants ear, BYTE seed) {
  EXPECT_FALSE(com::HasErrorInfo()) << "left behind: " << com::TakeErrorDescription();
  com::ComPtr<IControllerInfo> info;
  ASSERT_EQ(programmer->WhichChip(ear, nullptr, info.Out()), S_OK) << com::TakeErrorDescription();
  EXPECT_FALSE(com::HasErrorInfo()) << "left behind: " << com::TakeErrorDescription();
  BSTR name = nullptr;
  ASSERT_EQ(info->get_Name(&name), S_OK);
  EXPECT_EQ(Text(name), "KC101");
  com::ComPtr<IMemory> control;
  LONG timing = 0;
  ASSERT_EQ(programmer->Init(ear, control.Out(), &timing), S_OK) << com::TakeErrorDescription();
  EXPECT_FALSE(com::HasErrorInfo()) << "left behind: " << com::TakeErrorDescription();
  com::ComPtr<IMemory> whole;
  ASSERT_EQ(programmer->Read(ear, 0, whole.Out()), S_OK) << com::TakeErrorDescription();
  EXPECT_FALSE(com::HasErrorInfo()) << "left behind: " << com::TakeErrorDescription();

  const BSTR noName = nullptr;
  com::ComPtr<IMemory> write;
  ASSERT_EQ(programmer->GetEmpty(ear, 1, noName, write.Out()), S_OK);
  EXPECT_FALSE(com::HasErrorInfo()) << "left behind: " << com::TakeErrorDescription();
  AddRequest(write.Get(), 48, 0x200 + 8, Pattern(seed));
  ASSERT_EQ(programmer->Write(ear, 1, write.Get()), S_OK) << com::TakeErrorDescription();
  EXPECT_FALSE(com::HasErrorInfo()) << "left behind: " << com::TakeErrorDescription();

  com::ComPtr<IMemory> burn;
  ASSERT_EQ(programmer->GetEmpty(ear, 1, noName, burn.Out()), S_OK);
  EXPECT_FALSE(com::HasErrorInfo()) << "left behind: " << com::TakeErrorDescription();
  AddRequest(burn.Get(), 48, 0x600 + 8, Pattern(seed + 1));
  ASSERT_EQ(programmer->Burn(ear, 1, burn.Get(), VARIANT_TRUE), S_OK) << com::TakeErrorDescription();
  EXPECT_FALSE(com::HasErrorInfo()) << "left behind: " << com::TakeErrorDescription();

  com::ComPtr<IMemory> read;
  ASSERT_EQ(programmer->GetEmpty(ear, 1, noName, read.Out()), S_OK);
  EXPECT_FALSE(com::HasErrorInfo()) << "left behind: " << com::TakeErrorDescription();
  AddRequest(read.Get(), 48, 0x400 + 8, {});
  AddRequest(read.Get(), 48, 0x200 + 8, {});
  IMemory* slot = read.Get();
  ASSERT_EQ(programmer->ReadEx(ear, 1, &slot), S_OK) << com::TakeErrorDescription();
  EXPECT_FALSE(com::HasErrorInfo()) << "left behind: " << com::TakeErrorDescription();
  EXPECT_EQ(RequestData(read.Get(), 0), Pattern(seed + 1));
  EXPECT_EQ(RequestData(read.Get(), 1), Pattern(seed));
}

// A new object of the named programmer, made by a new Qel.Core2's catalog.
inline com::ComPtr<IProgrammer2> FromCatalog(const char16_t* name, const char* title, com::ComPtr<ICore>* core) {
  auto programmer = qel::testing::FromCatalog<IProgrammer2>(qel::testing::Catalog::kProgrammers, name, core);
  BSTR entryTitle = nullptr;
  if (programmer) {
    EXPECT_EQ(programmer->get_Title(&entryTitle), S_OK);
  }
  if (programmer) {
    EXPECT_EQ(Text(entryTitle), title);
  }
  return programmer;
}

}  // namespace kwo::testing
