#include "sequence.h"

#include "texts/ini_file.h"

namespace setuptools {

namespace fs = std::filesystem;
using fitting::texts::IniFile;

namespace {

// The progress gauge: each copy steps it, wrapping to 1 at the maximum.
struct Gauge {
  int min = 1, max = 30, pos = 1;
  void Set(int lo, int hi, int at) {
    min = lo;
    max = hi;
    pos = at;
  }
  void Step() { pos = pos >= max ? 1 : pos + 1; }
};

}  // namespace

fs::path MakeUserDataFolder(const fs::path& appData, const fs::path& programFolder, const std::string& cidno) {
  fs::path folder = programFolder;
  if (folder.filename().empty()) folder = folder.parent_path();
  return appData / folder.filename() / ("Data" + cidno);
}

SequenceResult RunInstallSequence(const SequenceInput& in, SequenceHooks& hooks) {
  SequenceResult result;
  Gauge gauge;
  SetupEnv env = hooks.env;
  env.step = [&] {
    gauge.Step();
    hooks.env.step();
  };
  auto setGauge = [&](int lo, int hi, int at) {
    gauge.Set(lo, hi, at);
    hooks.gauge(at);
  };
  const InstallSettings& s = in.settings;
  const fs::path dest = in.places.installFolder;
  const fs::path program = in.places.ProgramFolder();
  std::error_code ec;

  hooks.log("ShowProgressWindow");
  setGauge(1, 30, 1);
  if (!s.appExeName.empty()) {
    {
      TreeBuild tree(dest);
      hooks.log("CopyInstallTree");
      const TreeCopyResult copied = CopyInstallTree(in.installerFolder, s.cidno, tree, result.lists, env);
      if (!copied.ok) {
        result.error = copied.error;
        return result;
      }
      if (in.chosenLangCode) {
        hooks.log("WriteLanguage");
        IniFile lang = IniFile::Load(tree.Stage(program / "lang.ini"));
        lang.Write("LANGUAGE", "language", std::to_string(*in.chosenLangCode));
        lang.Save(tree.Stage(program / "lang.ini"));
      }
      hooks.log("CopyExcludeFiles");
      CopyExcludeFiles(in.installerFolder, program, s.cidno, tree, result.lists, env);
      hooks.log("SwitchTree");
      if (!tree.Commit()) {
        result.error = tree.Error();
        return result;
      }
    }
    // The runtime and servers are not part of the tree: they come from the
    // set, newer-only, and are registered where they land.
    hooks.log("InstallRegmeFiles");
    InstallRegmeFiles(in.installerFolder, {}, in.regme, result.lists, env);
    setGauge(0, 14, 0);
    setGauge(0, 14, 1);
  } else {
    hooks.log("InstallRegmeFiles");
    InstallRegmeFiles(in.installerFolder, {}, in.regme, result.lists, env);
  }

  setGauge(gauge.min, gauge.max, 2);
  if (fs::is_regular_file(program / "lang.ini")) {
    hooks.log("DistributeLanguageFile");
    const fs::path user = MakeUserDataFolder(in.appDataFolder, program, s.cidno);
    fs::create_directories(user, ec);
    if (!fs::is_directory(user)) {
      result.error = user.string() + "  cannot be created!?!";
      return result;
    }
    fs::copy_file(program / "lang.ini", user / "lang.ini", fs::copy_options::overwrite_existing, ec);
    const std::string pub = s.Text("PubAppDirName");
    if (!pub.empty() && !in.commonDocuments.empty()) {
      fs::create_directories(in.commonDocuments / pub, ec);
      fs::copy_file(program / "lang.ini", in.commonDocuments / pub / "lang.ini", fs::copy_options::overwrite_existing,
                    ec);
    }
  }
  setGauge(gauge.min, gauge.max, 3);
  hooks.pause(1000);
  hooks.log("InstallationKey");
  hooks.pause(1000);

  if (in.noahMode) {
    const fs::path modreg = in.places.Resolve("modreg_" + s.cidno, s.cidno);
    if (fs::is_regular_file(modreg)) {
      hooks.log("RegisterModule");
      const int rc = env.run ? env.run({modreg.string(), "-i", in.places.Resolve(s.appExeName, s.cidno).string()}) : -1;
      std::string answer;
      const fs::path ok = program / "noahok.ini";
      if (fs::is_regular_file(ok)) {
        for (int poll = 1; poll <= 21 && answer.empty(); ++poll) {
          hooks.pause(500);
          answer = IniFile::Load(ok).Read("msg", "msg2").value_or("");
        }
      }
      // A registration program that fails is as good as a refusal.
      if (answer == "nogo" || rc != 0) {
        hooks.log("Nogo");
        result.noRebootQuestion = true;
        result.error = in.noahNg;
        return result;
      }
    } else {
      hooks.env.message("Error - Can`t find: " + (program / "").string() + "fmreg_" + s.cidno + ".exe", true);
    }
    hooks.log("WriteModulePath");
    hooks.machine.write("fitmod+path", (program / "").string());
  } else {
    hooks.log("WriteStandAlonePath");
    const std::string now = (program / "").string();
    const auto old = hooks.machine.read("StandAlonePath");
    if (old.value_or("") != now) hooks.machine.write("PrevStandAlonePath", old.value_or(""));
    hooks.machine.write("StandAlonePath", now);
  }
  // The second group's positions are kept though this system has none of
  // its installers.
  for (int at : {4, 5, 6, 7, 8, 9, 10, 11, 12, 12, 13, 14}) setGauge(gauge.min, gauge.max, at);
  hooks.log("ShowDoneDialog");
  result.completed = true;
  return result;
}

}  // namespace setuptools
