#include <gtest/gtest.h>

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>

#include "com/registry.h"
#include "noah_adapter.h"
#include "standin_host.h"
#include "temp_registry.h"
#include "toolkit_call.h"

namespace noah::standin {
namespace {

constexpr char kFixture[] = R"({
  "journal": false,
  "clients": [{"firstName": "Ada", "lastName": "Byron", "sessions": [
    {"actions": [{"name": "a", "code": 1, "format": 100, "publicData": "AQID"}]},
    {"actions": [{"name": "fit", "code": 131, "format": 1, "related": ["a"]}]}]}],
  "opened": "fit",
  "conversions": [{"code": 1, "from": 100, "to": 200, "publicData": "BAUG"}]
})";

TEST(StandInHost, ServesTheFixtureThroughTheHostInterfaces) {
  Host host;
  QString error;
  ASSERT_TRUE(host.LoadFixture(kFixture, &error)) << error.toStdString();
  ModuleServer server(host.NewModuleServer({}));
  com::ComPtr<IUnknown> r1, r3;
  com::ComPtr<IAction> opened;
  ASSERT_EQ(server.Get()->Connect(kModuleId, r1.Out(), opened.Out(), r3.Out()), S_OK);
  ASSERT_TRUE(opened);
  EXPECT_EQ(Action(opened).Type().Code(), 131);
  // Related actions and their conversion to format 200.
  const Action audiogram = Action(opened).Related().Item(1);
  EXPECT_EQ(audiogram.PublicData(), QByteArray("\x01\x02\x03", 3));
  EXPECT_EQ(audiogram.ConvertTo(200).PublicData(), QByteArray("\x04\x05\x06", 3));
  EXPECT_THROW(audiogram.ConvertTo(300), fitting::ToolkitError);

  const Client client = server.CurrentClient();
  EXPECT_EQ(client.FirstName() + ' ' + client.LastName(), "Ada Byron");
  ASSERT_EQ(client.SessionList().Count(), 2);
  EXPECT_THROW(client.SessionList().Item(3), fitting::ToolkitError);
  EXPECT_EQ(server.ModuleList().Count(), 0);  // the fixture leaves the journal out

  // A module's new action carries its connect id; null and empty data differ.
  const Action added = server.NewAction();
  added.SetPrivateData(QByteArray());
  server.CurrentSession().ActionList().Add(added);
  EXPECT_EQ(added.CreatorCode(), kModuleId);
  EXPECT_EQ(added.PrivateData(), QByteArray());
  EXPECT_EQ(added.PublicData(), std::nullopt);
  EXPECT_EQ(server.CurrentSession().ActionList().Count(), 2);
}

TEST(StandInHost, DatesRoundTrip) {
  const QDateTime t(QDate(2026, 12, 19), QTime(10, 30, 15));
  EXPECT_EQ(FromDate(ToDate(t)), t);
  EXPECT_DOUBLE_EQ(ToDate(QDateTime(QDate(1899, 12, 30), QTime(12, 0))), 0.5);
}

TEST(StandInHost, BrokenFixtureIsRefused) {
  Host host;
  QString error;
  EXPECT_FALSE(host.LoadFixture("{\"clients\": [", &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(StandInProgram, InstallsRunsAScriptAndUninstalls) {
  com::testing::TempRegistry registry;
  // The build's hives (the toolkit on simulated processors), the module's
  // program folder, the demo processors and a user data folder of its own.
  std::filesystem::copy_file(std::filesystem::path(QEL_BUILD_REGISTRY) / "machine.reg", registry.Dir() / "machine.reg");
  com::reg::WriteString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QUORIX\\CO_17", u"fitmod+path",
                        QStringLiteral(QEL_TOOLKIT_DIR "/").toStdU16String());
  QTemporaryDir dir;
  com::testing::ScopedEnv xdg("XDG_DATA_HOME", dir.path().toUtf8().constData());
  com::testing::ScopedEnv left("QEL_SIMULATED_LEFT", NOAH_DEMO_FOLDER "/left.proc");
  com::testing::ScopedEnv right("QEL_SIMULATED_RIGHT", NOAH_DEMO_FOLDER "/right.proc");
  QFile script(dir.filePath("script.txt"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("wait-for pnl_sidebar\nanswer OK\nfire updated 1 1\nanswer No\nsafe-to-close\nanswer No\nclose\nquit\n");
  script.close();
  auto run = [&](const QStringList& args, QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(NOAH_STANDIN, args);
    p.waitForFinished(60000);
    return std::make_pair(p.exitCode(), QString::fromLocal8Bit(p.readAll()));
  };
  auto [rc, out] = run({"--install", FITMOD_PATH});
  ASSERT_EQ(rc, 0) << out.toStdString();
  EXPECT_TRUE(com::reg::KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\NoahStandIn\\Modules\\196-196"));

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("NOAH_STANDIN_UI_SCRIPT", script.fileName());
  std::tie(rc, out) = run({"--open", "196-196", NOAH_DEMO_CLIENT}, env);
  EXPECT_EQ(rc, 0) << out.toStdString();
  EXPECT_TRUE(out.contains("safe to close: 1")) << out.toStdString();
  EXPECT_EQ(out.count("box: "), 3) << out.toStdString();

  std::tie(rc, out) = run({"--open", "1-2", NOAH_DEMO_CLIENT}, env);
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(out.contains("no installed module of that key")) << out.toStdString();

  std::tie(rc, out) = run({"--uninstall", FITMOD_PATH});
  ASSERT_EQ(rc, 0) << out.toStdString();
  EXPECT_FALSE(com::reg::KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\NoahStandIn\\Modules\\196-196"));
  EXPECT_FALSE(com::reg::KeyExists(HKEY_CLASSES_ROOT, u"fitmod_17.NoahMainFrm"));
}

}  // namespace
}  // namespace noah::standin
