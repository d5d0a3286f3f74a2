/*
 * Checks where the toolkit's module may run from. CheckInstallLocation compares the module's
 * folder with the ToolkitFolder value in the registry, unless AnyLocation holds the number 1, and
 * returns an empty optional when the location is accepted. The tests first write these values and
 * then call the check directly with made-up paths, which need not exist. The last test loads the
 * real server and shows that its DllGetClassObject applies the same check.
 */
#include <dlfcn.h>

#include "fixture.h"
#include "qel/qel_core.h"

namespace qel::testing {
namespace {

class InstallLocationTest : public RegistryTest {};

TEST_F(InstallLocationTest, AnyLocationAgainstTheModulesFolder) {
  // kTwo stands for a value that is present but not 1, and must give the same results as kAbsent.
  enum Any { kOne, kTwo, kAbsent };
  struct Case {
    Any anyLocation;
    const char* module;
    bool passes;
  };
  const char* const kInFolder = "/opt/Quorix/Toolkit/Qel.so";
  const char* const kOtherCase = "/OPT/quorix/TOOLKIT/Qel.so";
  const char* const kParent = "/opt/Quorix/Qel.so";
  const char* const kElsewhere = "/home/user/build/Qel.so";
  // With the check active, the letter case of the folder does not matter, but the parent folder is
  // refused: being on the path to the toolkit folder is not enough.
  const Case cases[] = {
      {kOne, kInFolder, true},    {kOne, kOtherCase, true},    {kOne, kParent, true},     {kOne, kElsewhere, true},
      {kTwo, kInFolder, true},    {kTwo, kOtherCase, true},    {kTwo, kParent, false},    {kTwo, kElsewhere, false},
      {kAbsent, kInFolder, true}, {kAbsent, kOtherCase, true}, {kAbsent, kParent, false}, {kAbsent, kElsewhere, false},
  };
  SetToolkitFolder("/opt/Quorix/Toolkit");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " AnyLocation " + std::to_string(int(c.anyLocation)));
    // All rows share one registry, so the value left by the row before has to be removed to make
    // it absent.
    if (c.anyLocation == kAbsent)
      com::reg::DeleteValue(HKEY_LOCAL_MACHINE, kQelKey, u"AnyLocation");
    else
      SetAnyLocation(c.anyLocation == kOne ? 1 : 2);
    const auto failure = CheckInstallLocation(c.module);
    EXPECT_EQ(!failure, c.passes);
    if (failure) {
      EXPECT_EQ(*failure, InstallLocationMessage::M2);
    }
  }
}

TEST_F(InstallLocationTest, AnyFourByteOneSwitchesTheCheckOff) {
  SetToolkitFolder("/opt/Quorix/Toolkit");
  // These bytes are the number 1 in little-endian order. Stored as REG_BINARY they still count, so
  // the content and length decide and not the registry type.
  const std::vector<BYTE> one = {1, 0, 0, 0};
  ASSERT_EQ(com::reg::WriteValue(HKEY_LOCAL_MACHINE, kQelKey, u"AnyLocation", REG_BINARY, one), ERROR_SUCCESS);
  EXPECT_FALSE(CheckInstallLocation("/elsewhere/Qel.so"));
  ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, kQelKey, u"AnyLocation", u"1"), ERROR_SUCCESS);
  // A true result means a failure was returned, so here the check is active again.
  EXPECT_TRUE(CheckInstallLocation("/elsewhere/Qel.so")) << "the text \"1\" is not the number 1";
}

TEST_F(InstallLocationTest, WithoutAConfiguredFolderTheLocationCannotBeConfirmed) {
  // M1 reports that there is no folder to compare with, M2 that the comparison failed. The order
  // matters: this call must come before the folder is written.
  EXPECT_EQ(CheckInstallLocation("/opt/Quorix/Toolkit/Qel.so"), InstallLocationMessage::M1);
  SetToolkitFolder("/opt/Quorix/Toolkit/");
  EXPECT_FALSE(CheckInstallLocation("Qel.so")) << "a path without a folder is not checked";
  EXPECT_FALSE(CheckInstallLocation("/opt/Quorix/Toolkit/Qel.so")) << "a trailing separator is no other folder";
}

TEST_F(InstallLocationTest, TheMessagesKeepTheirTexts) {
  EXPECT_EQ(com::ToUtf8(InstallLocationText(InstallLocationMessage::M1)),
            "Could not confirm location of QEL.DLL.  QEL.DLL must be installed in the Windows System directory to "
            "function properly.");
  EXPECT_EQ(com::ToUtf8(InstallLocationText(InstallLocationMessage::M2)),
            "QEL.DLL must be installed in the Windows System directory to function properly.");
  EXPECT_EQ(com::ToUtf8(InstallLocationText(InstallLocationMessage::M3)),
            "Wow64 file system redirection restoration has failed. Critical Error.");
}

// The server's class-object request runs the check first and reports a
// failure through the error information, leaving the output alone.
TEST_F(InstallLocationTest, ClassObjectsAreRefusedOutsideTheToolkitFolder) {
  void* server = dlopen(QEL_SERVER_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(server, nullptr) << dlerror();
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(server, "DllGetClassObject"));
  ASSERT_NE(getClassObject, nullptr);

  SetToolkitFolder("/opt/Quorix/Toolkit");
  // An address that is only compared, never followed. It shows that a refused request does not
  // even set the output to null.
  void* sentinel = reinterpret_cast<void*>(0x1234);
  void* factory = sentinel;
  // Discards a description left by earlier calls, so that the text read below must come from this
  // request.
  com::TakeErrorDescription();
  EXPECT_EQ(getClassObject(CLSID_Core2, IID_IClassFactory, &factory), E_FAIL);
  EXPECT_EQ(factory, sentinel);
  EXPECT_EQ(com::TakeErrorDescription(),
            "QEL.DLL must be installed in the Windows System directory to function properly.");

  // The folder the server was really loaded from now counts as the toolkit folder, so the same
  // request passes.
  SetToolkitFolder(std::filesystem::path(QEL_SERVER_PATH).parent_path().string());
  ASSERT_EQ(getClassObject(CLSID_Core2, IID_IClassFactory, &factory), S_OK);
  // The factory's code lives in the loaded server, so it must be released before dlclose.
  static_cast<IClassFactory*>(factory)->Release();
  // The location is accepted at this point; the refusal comes from the class itself, which has no
  // class object.
  EXPECT_EQ(getClassObject(CLSID_CatalogEntry, IID_IClassFactory, &factory), CLASS_E_CLASSNOTAVAILABLE);
  dlclose(server);
}

}  // namespace
}  // namespace qel::testing
