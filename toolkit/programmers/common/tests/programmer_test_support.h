// What the component tests of the programmers share: requests in memories, a
// write, burn and read round trip on one ear, and servers registered into the
// test's own registry and taken from Qel.Core2's catalog.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/registry.h"
#include "qel/qel.h"

namespace kwo::testing {

inline constexpr char16_t kQelKey[] = u"SOFTWARE\\Dravik\\QEL";

inline std::string Text(BSTR s) {
  std::string t = com::ToUtf8(s);
  SysFreeString(s);
  return t;
}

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

// Registers servers (by path) into the current registry, with their folder as
// the toolkit folder and the simulated drivers switched on.
inline void RegisterServers(std::initializer_list<const char*> paths) {
  const std::string folder = std::filesystem::path(*paths.begin()).parent_path().string();
  ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, kQelKey, u"ToolkitFolder", com::FromUtf8(folder)), ERROR_SUCCESS);
  ASSERT_EQ(com::reg::WriteDword(HKEY_LOCAL_MACHINE, kQelKey, u"SimulatedDrivers", 1), ERROR_SUCCESS);
  for (const char* path : paths) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK) << path;
    dlclose(module);
  }
}

// A new object of the named programmer, made by a new Qel.Core2's catalog.
inline com::ComPtr<IProgrammer2> FromCatalog(const char16_t* name, const char* title, com::ComPtr<ICore>* core) {
  EXPECT_EQ(CoCreateInstance(CLSID_Core2, nullptr, CLSCTX_INPROC_SERVER, IID_ICore, core->OutVoid()), S_OK);
  if (!*core) return nullptr;
  com::ComPtr<ICatalog> programmers;
  EXPECT_EQ((*core)->get_Programmers(programmers.Out()), S_OK);
  com::Variant key = com::Variant::Str(name);
  com::ComPtr<ICatalogEntry> entry;
  EXPECT_EQ(programmers->get_Item(&key, entry.Out()), S_OK);
  if (!entry) return nullptr;
  BSTR entryTitle = nullptr;
  EXPECT_EQ(entry->get_Title(&entryTitle), S_OK);
  EXPECT_EQ(Text(entryTitle), title);
  com::ComPtr<IDispatch> object;
  EXPECT_EQ(entry->CreateObject(object.Out()), S_OK) << com::TakeErrorDescription();
  return object.As<IProgrammer2>();
}

}  // namespace kwo::testing
