// CVennicardBox on the simulated card driver: the calls it makes, the shared
// driver of the process and what it makes of the driver's answers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/registry.h"
#include "drivers/simulated_vennicard.h"
#include "qel/typelib.h"
#include "vennicard_box.h"

namespace {

namespace fs = std::filesystem;
using drivers::SimulatedVennicard;
using Calls = std::vector<std::string>;

// Gives each test a fresh box on an unloaded, reset simulated driver. The manual clock records the
// waits, so no test really sleeps through them.
class VennicardBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QEL_SIMULATED_DRIVERS", "1", 1);
    // Fails if an earlier test left a box counted. With a driver still loaded, Open would skip the
    // version check and the expected call lists would not match.
    ASSERT_TRUE(kwo::UnloadSharedVennicardDriver());
    driver().Reset();
    // With no wire there is no hearing aid to answer, which the read test relies on.
    driver().SetWire(nullptr);
    box_.ResetSettings(nullptr);
    // Drops a description left by an earlier test.
    com::TakeErrorDescription();
  }
  void TearDown() override {
    // The box must give up its count first, or the unload is refused.
    box_.Close();
    kwo::UnloadSharedVennicardDriver();
    // The library tests set this to 0, so it is put back for the tests that follow.
    setenv("QEL_SIMULATED_DRIVERS", "1", 1);
  }
  static SimulatedVennicard& driver() { return SimulatedVennicard::Instance(); }

  kwo::ManualDeviceClock clock_;
  kwo::CVennicardBox box_{clock_};
};

TEST_F(VennicardBoxTest, VersionsFromThreeZeroElevenAreAccepted) {
  // The cases sit on both sides of 3.0.11. 10.0.0 would fail a plain text comparison, and 3.1.0
  // would fail if the last field were judged alone.
  struct Case {
    const char* version;
    bool accepted;
  } cases[] = {{"3.0.10", false}, {"3.0.11", true}, {"3.1.0", true}, {"3.0.9", false},  {"2.9.99", false},
               {"4.0.0", true},   {"10.0.0", true}, {"3.0", false},  {"3.0.11x", true}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(kwo::CVennicardBox::VersionAccepted(c.version), c.accepted) << c.version;
}

TEST_F(VennicardBoxTest, AnOldDriverRefusesToOpenAndIsNotKept) {
  // One below the minimum in the last field, so Open stops in LoadSharedDriver before the driver
  // is shared.
  driver().SetVersion("3.0.10");
  EXPECT_EQ(box_.Open(0), QEL_E_PROGRAMMER);
  EXPECT_EQ(com::TakeErrorDescription(),
            "An incorrect vncard32.dll version was loaded. Check that the proper dll version is avalable.");
  // The next Open checks the driver again.
  driver().SetVersion("3.0.11");
  EXPECT_EQ(box_.Open(0), S_OK) << com::TakeErrorDescription();
}

TEST_F(VennicardBoxTest, DriverErrorsCarryTheirNumberAndText) {
  EXPECT_EQ(kwo::CVennicardBox::DriverErrorText(999), u"Vennicard Error 999:  Unknown error");
  EXPECT_EQ(kwo::CVennicardBox::DriverErrorText(1007), u"Vennicard Error 1007:  Timeout error.");
  ASSERT_EQ(box_.Open(0), S_OK);
  // 999 is not in the error table, so the fallback text has to come through a real call as well.
  driver().FailNextCall("vennicardSetSide", 999);
  EXPECT_EQ(box_.SelectSide(1), QEL_E_PROGRAMMER);
  EXPECT_EQ(com::TakeErrorDescription(), "Vennicard Error 999:  Unknown error");
}

TEST_F(VennicardBoxTest, OnlyTheSingleWireProtocol) {
  EXPECT_EQ(box_.SetProtocol(0, fI2C), E_FAIL);
  // A number that is neither protocol is refused in the same way as I2C.
  EXPECT_EQ(box_.SetProtocol(1, 7), E_FAIL);
  EXPECT_EQ(box_.SetProtocol(1, fSDA), S_OK);
  LONG protocol = -1;
  EXPECT_EQ(box_.GetProtocol(0, &protocol), S_OK);
  EXPECT_EQ(protocol, fSDA);
}

TEST_F(VennicardBoxTest, OpenAndCloseCallTheDriverAsSpecified) {
  // The second case fails the first init once, which adds the port search, the port setting and
  // another init.
  struct Case {
    int initFailures;
    Calls open;
  } cases[] = {
      {0, {"vennicardGetVersion()", "vennicardInit()", "vennicardDSDSetID(47)"}},
      {1,
       {"vennicardGetVersion()", "vennicardInit()", "vennicardSearchComPort(255)", "vennicardSetComPort(3, 1)",
        "vennicardInit()", "vennicardDSDSetID(47)"}},
  };
  for (const auto& c : cases) {
    // Unloading in each round makes vennicardGetVersion appear in both call lists; a driver still
    // loaded would not be asked again.
    kwo::UnloadSharedVennicardDriver();
    driver().Reset();
    driver().SetInitFailures(c.initFailures);
    clock_.ResetSlept();
    ASSERT_EQ(box_.Open(0), S_OK) << com::TakeErrorDescription();
    EXPECT_EQ(driver().Calls(), c.open);
    // One wait, even when the card was initialised twice.
    EXPECT_EQ(clock_.Slept(), 1700u);
    driver().ClearCalls();
    EXPECT_EQ(box_.Close(), S_OK);
    EXPECT_EQ(driver().Calls(), Calls{"vennicardClose()"});
  }
}

TEST_F(VennicardBoxTest, AnInitThatFailsTwiceIsReported) {
  // One failure for the first try and one for the retry after the port search; only the second is
  // reported.
  driver().SetInitFailures(2);
  EXPECT_EQ(box_.Open(0), QEL_E_PROGRAMMER);
  EXPECT_EQ(com::TakeErrorDescription(),
            "Vennicard Error 1004:  Error initializing Vennicard - card may not be plugged in.");
  // The count goes up at the end of Open, so a failed Open leaves nothing to take back.
  EXPECT_EQ(kwo::OpenVennicardBoxes(), 0);
}

TEST_F(VennicardBoxTest, ClosingOneBoxKeepsTheSharedDriverOpenForAnother) {
  kwo::CVennicardBox second(clock_);
  second.ResetSettings(nullptr);
  ASSERT_EQ(box_.Open(0), S_OK);
  driver().ClearCalls();
  ASSERT_EQ(second.Open(0), S_OK);
  // The second box still initialises the card itself; the driver is loaded once.
  EXPECT_EQ(driver().Calls(), (Calls{"vennicardInit()", "vennicardDSDSetID(47)"}));
  EXPECT_EQ(kwo::OpenVennicardBoxes(), 2);
  driver().ClearCalls();
  EXPECT_EQ(box_.Close(), S_OK);
  // The other box is still counted, so this Close must not reach the driver at all.
  EXPECT_EQ(driver().Calls(), Calls{});
  EXPECT_TRUE(driver().Initialized());
  EXPECT_EQ(second.Close(), S_OK);
  EXPECT_EQ(driver().Calls(), Calls{"vennicardClose()"});
  EXPECT_FALSE(driver().Initialized());
  EXPECT_EQ(kwo::OpenVennicardBoxes(), 0);
}

TEST_F(VennicardBoxTest, SetTimingWritesParameterSetTwo) {
  ASSERT_EQ(box_.Open(0), S_OK);
  // The rows build on each other: family 5 expects the words and byte 28 that family 2 wrote just
  // before it.
  struct Case {
    LONG family;
    BYTE mode;
    USHORT words[4];  // offsets 10, 18, 20, 22
    BYTE byte28;
  } cases[] = {
      {1, 0, {14029, 1000, 10000, 1000}, 2},
      {3, 0, {14029, 1000, 10000, 1000}, 2},
      {2, 1, {16000, 1500, 5000, 1000}, 1},
      {5, 0, {16000, 1500, 5000, 1000}, 1},  // other families change the mode only
  };
  for (const auto& c : cases) {
    ASSERT_EQ(box_.SetTiming(0, c.family), S_OK) << c.family;
    const auto record = driver().ParameterSet2();
    EXPECT_EQ(record[0], c.mode) << c.family;
    const int offsets[4] = {10, 18, 20, 22};
    // Puts the low and high bytes together again: 0xCD and 0x36 give 14029.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(record[offsets[i]] | (record[offsets[i] + 1] << 8), c.words[i]) << c.family;
    EXPECT_EQ(record[28], c.byte28) << c.family;
  }
}

TEST_F(VennicardBoxTest, ReadBitsRetriesInModeOneThenRestoresModeZero) {
  ASSERT_EQ(box_.Open(0), S_OK);
  ASSERT_EQ(box_.SelectSide(0), S_OK);
  // Leaves only the calls of the read in the list that is examined below.
  driver().ClearCalls();
  BYTE reply[2] = {};
  EXPECT_EQ(box_.ReadBits(0, reply, 12), QEL_E_PROGRAMMER);  // nothing on the wire
  EXPECT_EQ(com::TakeErrorDescription(),
            "Vennicard Error 1009:  No response from the hearing aid - aid may not be connected.");
  std::vector<int> modes;
  int raw = 0;
  for (const auto& call : driver().Calls()) {
    // The prefix is 25 characters long, so the two hex digits after it are byte 0 of the record,
    // the mode.
    if (call.starts_with("vennicardSetParamsEx(2, [")) modes.push_back(std::stoi(call.substr(25, 2), nullptr, 16));
    // Four zeros are sent and eight bits are read, in the first try and in the retry alike.
    if (call == "vennicardReadWriteRaw(12, \"000022222222\", 0)") ++raw;
  }
  // Mode 0 before the first try, mode 1 for the retry, and mode 0 again once both have failed.
  EXPECT_EQ(modes, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(raw, 2);
  EXPECT_EQ(driver().ParameterSet2()[0], 0);
}

TEST_F(VennicardBoxTest, UseExistingVncard32IsTrueOnlyForMinusOne) {
  VARIANT_BOOL value = 0;
  box_.get_UseExistingVncard32(&value);
  EXPECT_EQ(value, VARIANT_TRUE);
  // True in C++, but not VARIANT_TRUE, which is -1.
  box_.put_UseExistingVncard32(1);
  box_.get_UseExistingVncard32(&value);
  EXPECT_EQ(value, VARIANT_FALSE);
  box_.put_UseExistingVncard32(VARIANT_TRUE);
  box_.get_UseExistingVncard32(&value);
  EXPECT_EQ(value, VARIANT_TRUE);
  box_.put_UseExistingVncard32(VARIANT_FALSE);
  // A reset brings back the default even after the option was switched off.
  box_.ResetSettings(nullptr);
  box_.get_UseExistingVncard32(&value);
  EXPECT_EQ(value, VARIANT_TRUE);
  EXPECT_EQ(box_.get_UseExistingVncard32(nullptr), E_POINTER);
}

// The vendor library: from the toolkit folder, or one the process already
// holds when UseExistingVncard32 allows it; never from the search path.
class VennicardLibraryTest : public VennicardBoxTest {
 protected:
  void SetUp() override {
    // The base switches the simulation on, so it must run before the line that switches it off
    // below.
    VennicardBoxTest::SetUp();
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/qel-vennicard-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("QEL_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
    fs::create_directories(root_ / "toolkit");
    fs::create_directories(root_ / "elsewhere");
    // Points the toolkit folder at an empty directory, so a test decides which driver is found
    // there.
    com::reg::WriteString(HKEY_LOCAL_MACHINE, com::kToolkitFolderKey, com::kToolkitFolderValue,
                          (root_ / "toolkit").u16string());
    setenv("QEL_SIMULATED_DRIVERS", "0", 1);
  }
  void TearDown() override {
    // Closes the box and unloads the driver before its files are removed.
    VennicardBoxTest::TearDown();
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(VennicardLibraryTest, TheToolkitFoldersDriverIsLoaded) {
  // The toolkit folder is still empty.
  EXPECT_EQ(box_.Open(0), QEL_E_PROGRAMMER);
  EXPECT_EQ(com::TakeErrorDescription(), "vncard32.dll was not found in the proper location.");
  // This library is found and loads, but lacks functions the box needs, so the message changes.
  // The .so name is accepted although the box asks for the .dll.
  fs::create_symlink(TEST_INCOMPLETE_MODULE, root_ / "toolkit" / "vncard32.so");
  EXPECT_EQ(box_.Open(0), QEL_E_PROGRAMMER);
  EXPECT_EQ(com::TakeErrorDescription(), "An vncard32.dll function could not be loaded");
  // Removed so that the complete library is the only one in the folder.
  fs::remove(root_ / "toolkit" / "vncard32.so");
  fs::create_symlink(TEST_VENNICARD_MODULE, root_ / "toolkit" / "vncard32.dll");
  EXPECT_EQ(box_.Open(0), S_OK) << com::TakeErrorDescription();
  // The library's own simulated driver answered, not this process's.
  EXPECT_EQ(driver().Calls(), Calls{});
}

TEST_F(VennicardLibraryTest, AnAlreadyLoadedDriverIsUsedOnlyWhenAllowed) {
  const fs::path loadedElsewhere = root_ / "elsewhere" / "vncard32.dll";
  fs::create_symlink(TEST_VENNICARD_MODULE, loadedElsewhere);
  // Keeps the library loaded in the process, from a directory that is not the toolkit folder.
  drivers::DriverLibrary held;
  ASSERT_TRUE(held.Load(loadedElsewhere.string()));

  // With the option off the loaded library is passed over, and the toolkit folder has none to
  // offer.
  box_.put_UseExistingVncard32(VARIANT_FALSE);
  EXPECT_EQ(box_.Open(0), QEL_E_PROGRAMMER);
  EXPECT_EQ(com::TakeErrorDescription(), "vncard32.dll was not found in the proper location.");
  box_.put_UseExistingVncard32(VARIANT_TRUE);
  // Nothing was added to the toolkit folder, so only the library held above can have answered.
  EXPECT_EQ(box_.Open(0), S_OK) << com::TakeErrorDescription();
}

}  // namespace
