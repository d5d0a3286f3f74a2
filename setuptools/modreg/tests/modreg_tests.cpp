/*
 * Runs the built modreg_17 as a separate process inside a temporary installation and judges it
 * from outside, by exit code, printed text, the host's call log and the registry. SetUp lays out
 * the folder and registers the host's server; each test then plants or damages files, starts the
 * program through Modreg and inspects the returned Result. Tool deletes the log after reading it,
 * so a Result holds the calls of its own run only.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "com/registry.h"
#include "module_list.h"
#include "temp_registry.h"

// Readable failures for Qt's strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// gtest finds these overloads through the argument's namespace, so they stand beside Qt's global
// types and not in the unnamed namespace below.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }

namespace {

namespace fs = std::filesystem;

struct Result {
  int exitCode;
  QString output;
  QStringList calls;
};

// An installation's lib/ folder with copies of the program and the module,
// a registry of its own with the host's installation server registered, and
// the server's call log.
class ModregTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib = fs::path(root.path().toStdString()) / "Veltaro" / "lib";
    fs::create_directories(lib);
    // A real copy is needed: the program derives its folder from its resolved executable path, and
    // a symbolic link would lead it back to the build folder.
    fs::copy_file(MODREG_PATH, lib / "modreg_17");
    fs::copy_file(FITMOD_PATH, lib / "fitmod_17.so");
    log = root.filePath("calls.log");
    // A failure here is fatal, so the test body is skipped. Going through Tool also clears
    // whatever this step logged.
    ASSERT_EQ(Tool(REGSVR_PATH, {"-s", NOAH_INSTALL_PATH}).exitCode, 0);
  }

  Result Tool(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QEL_REGISTRY_DIR", QString::fromStdString(registry.Dir().string()));
    env.insert("NOAH_STANDIN_CALL_LOG", log);
    // Without these two variables the program takes its branch without a display, so messages go
    // to stderr and no message box waits for a click.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    // Brings stderr into the output the tests compare; trimmed() below drops the newline printed
    // after each message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(60000);
    Result r{p.exitCode(), QString::fromLocal8Bit(p.readAll()).trimmed(), {}};
    QFile f(log);
    // A run that logged nothing leaves no file, and calls stays empty.
    if (f.open(QIODevice::ReadOnly)) r.calls = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    QFile::remove(log);
    return r;
  }
  Result Modreg(const QStringList& args) { return Tool(QString::fromStdString((lib / "modreg_17").string()), args); }
  bool ModuleClassRegistered() {
    // The same class id that RegisterModule hands to the host; here it shows whether the module's
    // own registration took place.
    return com::reg::KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{3EA834B7-CA6C-4220-B596-E420629DA6B7}");
  }
  QStringList Listed() {
    QStringList names;
    for (const auto& m : noah::standin::ReadModuleList()) names << m.name;
    return names;
  }
  void SetHostVersion(const char16_t* version) {
    com::reg::WriteString(HKEY_LOCAL_MACHINE, noah::standin::kStandInKey, u"Version", version);
  }
  void Plant(const char* name, const std::string& text, bool executable = false) {
    // Truncates an existing file, which is how a test spoils the module. The temporary stream
    // closes at the end of the statement, so a planted script is no longer open for writing when
    // it is started.
    std::ofstream(lib / name) << text;
    if (executable) fs::permissions(lib / name, fs::perms::owner_all);
  }

  com::testing::TempRegistry registry;
  QTemporaryDir root;
  fs::path lib;
  QString log;
};

TEST_F(ModregTest, OnlyTheInstallersSwitchesRun) {
  struct Case {
    QStringList args;
    // The cases cover wrong case, wrong prefix and no argument. Each has to stop before the module
    // or the host is touched, hence the checks on calls and class below.
    int exitCode;
  } cases[] = {{{"-I"}, 2}, {{"/i"}, 2}, {{}, 2}};
  for (const Case& c : cases) {
    const Result r = Modreg(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString();
    EXPECT_EQ(r.output, "This file only works with Quorix Installers.  It will not run by itself.");
    EXPECT_TRUE(r.calls.isEmpty());
    EXPECT_FALSE(ModuleClassRegistered());
  }
}

TEST_F(ModregTest, RegistersThenAnnouncesAndRemovesInTheOtherOrder) {
  const std::string own = lib.string() + "/";
  const std::string prefix = lib.parent_path().string() + "/";
  // The extra arguments name a different path and file, to prove that they are not read.
  const Result r = Modreg({"-i", "/ignored/path", "fitmod_17.ocx"});
  ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
  // One line for each host call, in the order RegisterModule makes them. No version query appears
  // because GlobOb.stg is absent, and "Module 14 -1" is VARIANT_TRUE.
  const QStringList expected = {
      "Server 2",
      "DataType 2 135",
      "DataType 4 0",
      "DataTypes 4 DataType",
      "Protocol 4 DataTypes",
      "Protocol 2 1",
      "Protocols 4 Protocol",
      "SubModule 4 1",
      "SubModule 2 196",
      "Module 20 DataTypes",
      "Module 22 DataTypes",
      "Module 6 {3EA834B7-CA6C-4220-B596-E420629DA6B7}",
      QString::fromStdString("Module 18 " + own),
      "Module 12 196",
      QString::fromStdString("Module 16 " + own + "logo.so"),
      "Module 10 196",
      "Module 4 Harvell (3.1.0)",
      "Module 24 Protocols",
      "Module 14 -1",
      QString::fromStdString("Module 29 " + prefix + "Veltaro-Harvell/uninstall \"" + prefix + "\""),
      "Server 3",
      "Categories 4 1",
      "Module 2 Category",
      "Module 25",
      "SubModules 4 SubModule",
      "Server 1 Veltaro-Harvell Module",
  };
  EXPECT_EQ(r.calls, expected);
  EXPECT_TRUE(ModuleClassRegistered());
  EXPECT_EQ(Listed(), QStringList({"Veltaro-Harvell"}));

  const Result u = Modreg({"-u", "/ignored"});
  ASSERT_EQ(u.exitCode, 0) << u.output.toStdString();
  // Opening the server comes first here too; the two numbers are the maker value passed twice.
  EXPECT_EQ(u.calls, QStringList({"Server 2", "Server 4 196 196"}));
  EXPECT_FALSE(ModuleClassRegistered());
  EXPECT_TRUE(Listed().isEmpty());
}

TEST_F(ModregTest, HostVersionCheckNeverStopsTheRegistration) {
  struct Case {
    const char* label;
    bool globOb;
    const char16_t* version;
    bool updater;
    QString says;
    bool asked;
    // The cases sit on both sides of the limit, 3.6.0 and 3.6.1. In the first, the version is too
    // old but nothing is said, since without GlobOb.stg it is not asked for. The second has an
    // updater that must not be started.
    bool updated;
  } cases[] = {
      {"no GlobOb.stg", false, u"3.6.0.0.0", true, "", false, false},
      {"3.6.0", true, u"3.6.0.0.0", true, "Please upgrade your NOAH installation to version 3.6.1 or newer", true,
       false},
      {"3.6.1", true, u"3.6.1.0.0", true, "", true, true},
      {"4.0 without updater", true, u"4.0.0.0.0", false, "Could not find UpdNOAH", true, false},
  };
  const fs::path marker = lib / "updated";
  for (const Case& c : cases) {
    // All cases share one folder, so files from the previous case would decide this one.
    fs::remove(lib / "GlobOb.stg");
    fs::remove(lib / "UpdNOAH");
    fs::remove(marker);
    if (c.globOb) Plant("GlobOb.stg", "");
    // The updater is a script that creates the marker, so the marker's existence proves that it
    // was really started.
    if (c.updater) Plant("UpdNOAH", "#!/bin/sh\ntouch '" + marker.string() + "'\n", true);
    SetHostVersion(c.version);
    const Result r = Modreg({"-i"});
    EXPECT_EQ(r.exitCode, 0) << c.label << ": " << r.output.toStdString();
    EXPECT_EQ(r.output, c.says) << c.label;
    // "Version 9" is the log entry of the version query.
    EXPECT_EQ(r.calls.contains("Version 9"), c.asked) << c.label;
    EXPECT_EQ(fs::exists(marker), c.updated) << c.label;
    EXPECT_TRUE(r.calls.contains("Server 1 Veltaro-Harvell Module")) << c.label;
    EXPECT_TRUE(ModuleClassRegistered()) << c.label;
  }
}

TEST_F(ModregTest, ModuleThatCannotRegisterStopsBeforeTheHost) {
  // A file that is no library: the loader's own text.
  Plant("fitmod_17.so", "not a library");
  Result r = Modreg({"-i"});
  EXPECT_NE(r.exitCode, 0);
  // Only the file name is checked, since the rest of the wording belongs to the loader.
  EXPECT_TRUE(r.output.contains("fitmod_17.so")) << r.output.toStdString();
  EXPECT_TRUE(r.calls.isEmpty());

  // The module's own registration fails: nothing can be written.
  fs::copy_file(FITMOD_PATH, lib / "fitmod_17.so", fs::copy_options::overwrite_existing);
  // A folder in place of the registry file makes writing fail. The module now loads, so this
  // reaches the result check in RunModuleExport and its fixed text, not the loader's.
  fs::remove(registry.Dir() / "machine.reg");
  fs::create_directory(registry.Dir() / "machine.reg");
  r = Modreg({"-i"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.output, "Cannot register OCX");
  EXPECT_TRUE(r.calls.isEmpty());
}

}  // namespace
