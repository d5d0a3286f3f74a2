#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <climits>
#include <filesystem>
#include <map>
#include <vector>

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

  QProcessEnvironment missing = QProcessEnvironment::systemEnvironment();
  missing.insert("NOAH_STANDIN_UI_SCRIPT", dir.filePath("no-such-script.txt"));
  std::tie(rc, out) = run({NOAH_DEMO_CLIENT}, missing);
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(out.contains(dir.filePath("no-such-script.txt") + ": ")) << out.toStdString();

  std::tie(rc, out) = run({"--uninstall", FITMOD_PATH});
  ASSERT_EQ(rc, 0) << out.toStdString();
  EXPECT_FALSE(com::reg::KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\NoahStandIn\\Modules\\196-196"));
  EXPECT_FALSE(com::reg::KeyExists(HKEY_CLASSES_ROOT, u"fitmod_17.NoahMainFrm"));
}

// The processor's non-volatile pages: what a burn changes.
QByteArray NvPages(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray pages;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("nv-page")) pages += line + '\n';
  return pages;
}

// The working value of a parameter in memory 0 of a fitting record.
int RecordValue(const QByteArray& record, int index) {
  if (index < 0 || record.size() < 4 * (index + 1)) return INT_MIN;
  const auto* b = reinterpret_cast<const uint8_t*>(record.constData()) + 4 * index;
  return int(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// The "value L sld_wbg <position> <memory> <index> <work>" lines of a run.
std::vector<std::vector<int>> SliderValues(const QString& out) {
  std::vector<std::vector<int>> values;
  for (const QString& line : out.split('\n'))
    if (line.startsWith("value L sld_wbg ")) {
      std::vector<int> v;
      for (const QString& w : line.trimmed().split(' ').mid(3)) v.push_back(w.toInt());
      values.push_back(v);
    }
  return values;
}

// The module in the real stand-in program, on copies of the demo processors:
// the client and the module opened, the left side autofitted, a slider of
// its HX910 panel stepped and burned, saved from the file menu, stepped again
// and saved on the host's close question. The read processors give device
// records, then fitting records linked to them and to the audiogram; a second
// run opened with the last left record finds its devices unchanged and
// writes fitting records only.
TEST(StandInProgram, ModuleSavesEachEarIntoTheHost) {
  com::testing::TempRegistry registry;
  std::filesystem::copy_file(std::filesystem::path(QEL_BUILD_REGISTRY) / "machine.reg", registry.Dir() / "machine.reg");
  com::reg::WriteString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QUORIX\\CO_17", u"fitmod+path",
                        QStringLiteral(QEL_TOOLKIT_DIR "/").toStdU16String());
  QTemporaryDir dir;
  com::testing::ScopedEnv xdg("XDG_DATA_HOME", dir.path().toUtf8().constData());
  const QString leftProc = dir.filePath("left.proc"), rightProc = dir.filePath("right.proc");
  ASSERT_TRUE(QFile::copy(NOAH_DEMO_FOLDER "/left.proc", leftProc));
  ASSERT_TRUE(QFile::copy(NOAH_DEMO_FOLDER "/right.proc", rightProc));
  com::testing::ScopedEnv left("QEL_SIMULATED_LEFT", leftProc.toUtf8().constData());
  com::testing::ScopedEnv leftSave("QEL_SIMULATED_LEFT_SAVE", leftProc.toUtf8().constData());
  com::testing::ScopedEnv right("QEL_SIMULATED_RIGHT", rightProc.toUtf8().constData());
  com::testing::ScopedEnv rightSave("QEL_SIMULATED_RIGHT_SAVE", rightProc.toUtf8().constData());
  auto run = [&](const QStringList& args, const QString& script) {
    QFile f(dir.filePath("script.txt"));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(script.toUtf8());
    f.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("NOAH_STANDIN_UI_SCRIPT", f.fileName());
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(NOAH_STANDIN, args);
    if (!p.waitForFinished(120000)) {
      // A box nobody answers holds the program: that is a failure too.
      p.kill();
      p.waitForFinished();
      return std::make_pair(-1, QString::fromLocal8Bit(p.readAll()));
    }
    return std::make_pair(p.exitCode(), QString::fromLocal8Bit(p.readAll()));
  };
  auto [rc, out] = run({"--install", FITMOD_PATH}, {});
  ASSERT_EQ(rc, 0) << out.toStdString();

  // Saved from the file menu, then on the host's close question (Yes); asked
  // again right after that save, No closes without another record.
  const QByteArray leftBefore = NvPages(leftProc);
  const QString dump = dir.filePath("dump.json");
  std::tie(rc, out) = run({"--dump", dump, NOAH_DEMO_CLIENT}, R"(open-client 1
open-module 196-196
wait-for pnl_sidebar
wait 300
side L click btn_autofit
idle
side L value sld_wbg
side L step sld_wbg 3
side L release sld_wbg
idle
side L value sld_wbg
press mnu_save
wait 300
idle
side L step sld_wbg 1
idle
side L value sld_wbg
answer Yes
safe-to-close
answer No
close
quit
)");
  ASSERT_EQ(rc, 0) << out.toStdString();
  EXPECT_TRUE(out.contains("safe to close: 1")) << out.toStdString();
  EXPECT_EQ(out.count("box: "), 2) << out.toStdString();
  // The burn changed the working value; the last step, never released, only
  // moved the slider.
  const auto values = SliderValues(out);
  ASSERT_EQ(values.size(), 3u) << out.toStdString();
  for (const auto& v : values) ASSERT_EQ(v.size(), 4u) << out.toStdString();
  EXPECT_NE(values[1][0], values[0][0]) << out.toStdString();
  EXPECT_NE(values[1][3], values[0][3]) << out.toStdString();
  EXPECT_EQ(values[2][0], values[1][0] + 1) << out.toStdString();
  EXPECT_NE(NvPages(leftProc), leftBefore) << "the left side was not burned";

  QFile dumped(dump);
  ASSERT_TRUE(dumped.open(QIODevice::ReadOnly));
  const QJsonObject state = QJsonDocument::fromJson(dumped.readAll()).object();
  dumped.close();
  QJsonArray actions = state["clients"][0]["sessions"][0]["actions"].toArray();
  std::map<int, int> codeOf;
  std::vector<std::pair<int, std::vector<int>>> saved;
  for (const QJsonValue& v : actions) codeOf[v["id"].toInt()] = v["code"].toInt();
  for (const QJsonValue& v : actions) {
    std::vector<int> related;
    for (const QJsonValue& r : v["related"].toArray()) related.push_back(codeOf[r.toInt()]);
    saved.emplace_back(v["code"].toInt(), related);
  }
  using Saved = std::vector<std::pair<int, std::vector<int>>>;
  EXPECT_EQ(
      saved,
      (Saved{{1, {}}, {129, {1}}, {131, {1, 129}}, {130, {1}}, {132, {1, 130}}, {131, {1, 129}}, {132, {1, 130}}}));
  // The serial numbers in the demo processors' scratch areas name each ear's
  // records and stand in its device records' descriptors.
  for (const QJsonValue& v : actions) {
    const int code = v["code"].toInt();
    if (code < 129) continue;
    const QString serial = code % 2 ? "20-261219" : "20-261220";
    EXPECT_TRUE(v["description"].toString().endsWith(" " + serial)) << v["description"].toString().toStdString();
    if (code <= 130) {
      EXPECT_EQ(QByteArray::fromBase64(v["publicData"].toString().toLatin1()).mid(112, 9), serial.toLatin1());
    }
  }
  // Each left record holds the slider's working value in memory 0 at its save.
  std::vector<QByteArray> leftRecords;
  for (const QJsonValue& v : actions)
    if (v["code"].toInt() == 131) leftRecords.push_back(QByteArray::fromBase64(v["privateData"].toString().toLatin1()));
  ASSERT_EQ(leftRecords.size(), 2u);
  ASSERT_EQ(values[2][1], 0);
  EXPECT_EQ(RecordValue(leftRecords[0], values[1][2]), values[1][3]);
  EXPECT_EQ(RecordValue(leftRecords[1], values[2][2]), values[2][3]);

  // The dump as the next run's fixture, opened with the last left record.
  int lastLeft = 0;
  for (QJsonValueRef v : actions) {
    QJsonObject a = v.toObject();
    a["name"] = QString::number(a["id"].toInt());
    QJsonArray names;
    for (const QJsonValue& r : a["related"].toArray()) names.append(QString::number(r.toInt()));
    a["related"] = names;
    if (a["code"].toInt() == 131) lastLeft = a["id"].toInt();
    v = a;
  }
  QJsonObject fixture = state;
  QJsonObject client = fixture["clients"].toArray()[0].toObject();
  QJsonArray sessions = client["sessions"].toArray();
  QJsonObject session = sessions[0].toObject();
  session["actions"] = actions;
  sessions[0] = session;
  client["sessions"] = sessions;
  fixture["clients"] = QJsonArray{client};
  fixture["opened"] = QString::number(lastLeft);
  QFile next(dir.filePath("next.json"));
  ASSERT_TRUE(next.open(QIODevice::WriteOnly));
  next.write(QJsonDocument(fixture).toJson());
  next.close();
  std::tie(rc, out) = run({"--dump", dump, "--open", "196-196", next.fileName()},
                          "wait-for pnl_sidebar\nwait 300\nshot " SCREENSHOT_DIR
                          "/noah_fitting.png\n"
                          "side L value sld_wbg\npress mnu_save\nwait 300\nidle\n"
                          "click lbl_counseling\nwait 500\nshot " SCREENSHOT_DIR
                          "/noah_counselling.png\n"
                          "answer No\nclose\nquit\n");
  ASSERT_EQ(rc, 0) << out.toStdString();
  // The left processor read again holds the last left record's memory 0.
  const auto reread = SliderValues(out);
  ASSERT_EQ(reread.size(), 1u) << out.toStdString();
  ASSERT_EQ(reread[0].size(), 4u) << out.toStdString();
  EXPECT_EQ(reread[0][3], RecordValue(leftRecords[1], reread[0][2])) << out.toStdString();
  ASSERT_TRUE(dumped.open(QIODevice::ReadOnly));
  const QJsonArray after = QJsonDocument::fromJson(dumped.readAll())["clients"][0]["sessions"][0]["actions"].toArray();
  ASSERT_EQ(after.size(), actions.size() + 2);
  EXPECT_EQ(after[actions.size()]["code"].toInt(), 131);
  EXPECT_EQ(after[actions.size() + 1]["code"].toInt(), 132);
}

}  // namespace
}  // namespace noah::standin
