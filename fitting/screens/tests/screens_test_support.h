// A program folder copied from the build's, with temporary data roots, and a
// main window created from them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../data/store/tests/store_test_support.h"
#include "com/registry.h"
#include "mainwindow/mainfrm.h"
#include "temp_registry.h"

namespace fitting::screens::testing {

// The offscreen application (defined once, in startup_tests.cpp).
void EnsureApp();

// QEL_FITSTATION holds the path of the built program, so its parent is the folder that the
// constructor below copies the data from.
inline std::filesystem::path BuildBin() { return std::filesystem::path(QEL_FITSTATION).parent_path(); }

// The order of the members matters: exe is built from root, so root has to stay above it. The
// environment handed out by Env keeps a pointer to this object, so the folder must outlive every
// window made from it and must not be moved.
struct ProgramFolder {
  store::testing::TempFolder root;
  std::filesystem::path exe = root / "bin";
  std::vector<std::string> messages;

  ProgramFolder() {
    namespace fs = std::filesystem;
    // The target folder has to exist before the copies. These calls throw on failure, so a build
    // folder lacking one of the sources stops the test here, before a window exists.
    fs::create_directories(exe);
    fs::copy(BuildBin() / "DataC17", exe / "DataC17", fs::copy_options::recursive);
    fs::copy(BuildBin() / "exclude", exe / "exclude", fs::copy_options::recursive);
    fs::copy_file(BuildBin() / "lang.ini", exe / "lang.ini");
  }
  std::filesystem::path UserData() const { return root / "docs" / "Veltaro Fitting Data"; }

  CreationEnvironment Env() {
    CreationEnvironment env;
    env.exePath = exe;
    env.currentFolder = root.Path();
    // Plain messages are collected in messages instead of being shown, so a test can run
    // unattended and look at them afterwards.
    env.plainMessage = [this](const std::string& m) { messages.push_back(m); };
    env.roots = [this](const std::filesystem::path& exePath) {
      store::FolderRoots r;
      r.exePath = exePath;
      r.commonAppData = root / "common";
      r.commonDocuments = root / "docs";
      r.userAppData = root / "appdata";
      return r;
    };
    return env;
  }
  std::unique_ptr<TMainFrm> Create() {
    auto w = std::make_unique<TMainFrm>(Env());
    w->FormCreate();
    return w;
  }
};

// A stored client with one stored session, its serial numbers as given.
inline int32_t AddStoredClient(TMainFrm& w, const std::string& last, const std::string& left = "",
                               const std::string& right = "") {
  // The new client's record stays current after Post, which is why the number can be read from it
  // without a search.
  auto& clients = w.dm().Table("newclient_");
  clients.Insert();
  clients.Set("lastname", last);
  clients.Set("firstname", "Ada");
  clients.Post();
  w.dm().SaveTable(clients);
  const auto id = static_cast<int32_t>(clients["clientidno"].AsInteger());
  w.Storage().EnsureSessionRecord(false);
  w.Storage().SaveSession();
  auto& sessions = w.dm().Table("clientdata_");
  // Giving either number writes both fields, so "111" alone stores an empty right number. With
  // neither given, the session keeps what SaveSession stored.
  if (!left.empty() || !right.empty()) {
    sessions.Edit();
    sessions.Set("lserialno", left);
    sessions.Set("rserialno", right);
    sessions.Post();
  }
  w.dm().SaveTable(sessions);
  // Building the records marks the session as changed. Clearing the flags lets a test begin with
  // nothing to save, so a later question about saving comes from the test's own steps.
  w.State.SessionModified = w.State.SavePending = w.State.SessionRecordReady = false;
  return id;
}

}  // namespace fitting::screens::testing
