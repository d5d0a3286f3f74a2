/*
 * Carries one installation from the check for install.ini to the completion dialog. RunSetup
 * settles the language first, because it selects the install file that supplies the settings and
 * later texts; then come the module, the licence and the destination. The answers and the
 * machine's folders are gathered in a SequenceInput, which RunInstallSequence works through while
 * calling back through the hooks for messages, progress and pauses. A refusal, a cancel or a
 * failure returns early, with completed still false.
 */
#include "flow.h"

#include "record.h"
#include "texts/ini_file.h"

namespace setuptools {

namespace fs = std::filesystem;
using fitting::texts::IniFile;

namespace {

// Must equal the text that the destination dialog returns when the user leaves.
constexpr const char* kCancelled = "9999999";

// Asks until a folder passes all checks. Problems the user can correct show a message and ask
// again, with the default folder proposed anew. An empty result means that the user left or the
// folder could not be created. madeParents receives the missing parents, nearest first.
std::optional<fs::path> AskDestinationFolder(const InstallSettings& s, SetupDialogs& dialogs,
                                             const SetupMachine& machine, std::vector<fs::path>& madeParents) {
  const std::string caption = s.Text("directorytitlebar") + " " + s.Text("upperright");
  const std::string proposed = DefaultInstallFolder(machine.isRoot, machine.home, s.Text("destpath")).string();
  while (true) {
    std::string typed = dialogs.AskDestination(caption, s, proposed);
    if (typed == kCancelled) return std::nullopt;
    const DestinationChoice choice = CompleteDestination(typed, s.Text("destpath"), machine.home);
    if (!choice.folder) {
      dialogs.Message(typed + " " + s.Text("destdirerror"), true);
      continue;
    }
    std::error_code ec;
    // The typed folder becomes the installation as it stands, so it must be
    // empty or an earlier one of ours: "/opt" or a home stays untouched.
    if (!IsInstallableFolder(*choice.folder, s.cidno)) {
      const std::string why = s.Text("destnotempty");
      dialogs.Message(
          choice.folder->string() + " " +
              (why.empty() ? "holds other files and no earlier installation. Choose an empty folder." : why),
          true);
      continue;
    }
    // The parents made here go again with the installation when empty.
    madeParents.clear();
    // Has to run before create_directories, while the missing parents can still be told apart.
    // With only /opt present, /opt/a/b/c records /opt/a/b and then /opt/a. symlink_status does not
    // follow links, so a dangling link counts as existing and ends the walk.
    for (fs::path p = choice.folder->parent_path(); !p.empty() && !fs::exists(fs::symlink_status(p, ec));
         p = p.parent_path())
      madeParents.push_back(p);
    fs::create_directories(*choice.folder, ec);
    // Checks the outcome rather than the return value, which is also false when the folder already
    // existed.
    if (!fs::is_directory(*choice.folder, ec)) {
      dialogs.Message(s.Text("error0") + "\r" + s.Text("dircreateerror") + " " + choice.folder->string(), true);
      return std::nullopt;
    }
    if (!IsWritableFolder(*choice.folder)) {
      dialogs.Message(choice.folder->string() + " " + s.Text("destdirerror"), true);
      continue;
    }
    return choice.folder;
  }
}

}  // namespace

// The root is searched before lib, and the first match in directory order wins. A missing folder
// sets the error code and is passed over.
std::optional<fs::path> FindModuleFile(const fs::path& installerFolder, const std::string& cidno) {
  const std::string tail = "mod_" + cidno + ".so";
  for (const fs::path& folder : {installerFolder, installerFolder / "lib"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      // The name must be longer than the tail: for the cidno abc, xmod_abc.so matches and
      // mod_abc.so does not. An empty cidno matches nothing.
      if (!cidno.empty() && name.size() > tail.size() && name.ends_with(tail) && entry.is_regular_file(ec))
        return entry.path();
    }
  }
  return std::nullopt;
}

SetupOutcome RunSetup(const fs::path& installerFolder, SetupDialogs& dialogs, SetupMachine& machine) {
  SetupOutcome outcome;
  std::error_code ec;
  if (!fs::is_regular_file(installerFolder / "install.ini", ec)) {
    dialogs.Message("File install.ini not found.", true);
    return outcome;
  }
  // The completion button's text comes from the first language's install file.
  const IniFile langFile = IniFile::Load(installerFolder / "lang.ini");
  std::string firstFile = langFile.Read("which.ini", "L1").value_or("");
  // A name from lang.ini that is missing or not plain is replaced by install.ini, whose presence
  // was checked above.
  if (firstFile.empty() || !IsPlainName(firstFile)) firstFile = "install.ini";
  const IniFile first = IniFile::Load(installerFolder / firstFile);
  std::string okText = first.Read("TEXT", "ok").value_or("");
  if (okText.empty()) okText = "Ok";
  const std::string title = first.Read("TEXT", "titlebar").value_or("");
  const std::string lowerLeft = first.Read("TEXT", "lowerleft").value_or("");

  int langCode = 0;
  LanguageEntry language;
  std::string installFile;
  const auto languages = ReadInstallerLanguages(installerFolder, title, lowerLeft);
  if (languages) {
    int number = 1;
    // Without a choice the number stays 1 and the first entry is used. Numbers count from 1, so 3
    // means entries[2]; 0 ends the run.
    if (languages->HasChoice()) number = dialogs.ChooseLanguage(*languages);
    if (number <= 0) return outcome;
    language = languages->entries[number - 1];
    langCode = language.code;
    installFile = language.installFile;
  }
  ConfigResult config = ReadInstallSettings(installerFolder, installFile);
  // These are shown even when the settings turn out unusable, ahead of the error itself.
  for (const std::string& m : config.messages) dialogs.Message(m, false);
  if (!config.settings) {
    dialogs.Message(config.error, true);
    return outcome;
  }
  InstallSettings& s = *config.settings;
  // The copy takes two levels; a deeper set would be installed in part.
  if (const auto deep = TooDeepFolder(installerFolder); deep && !s.appExeName.empty()) {
    dialogs.Message("The installation set holds a folder deeper than two levels: " + deep->string(), true);
    return outcome;
  }

  if (const auto module = FindModuleFile(installerFolder, s.cidno)) {
    outcome.noahMode = dialogs.ChooseNoah(language);
    // Changes the settings in place, so it must come before they are copied into the sequence's
    // input.
    if (outcome.noahMode) s.appExeName = module->filename().string();
  }
  if (outcome.noahMode && machine.isRunning(kHostProgram)) {
    dialogs.Message(s.Text("N3RunningError"), true);
    return outcome;
  }
  // Only 64-bit builds exist here: the 64-bit refusal never applies.
  const fs::path licence = installerFolder / ("License" + std::to_string(langCode) + ".txt");
  // The file name carries the language code: code 2 looks for License2.txt, and a set without a
  // language table for License0.txt. If there is no such file, the question is skipped.
  if (fs::is_regular_file(licence, ec) && !dialogs.ShowLicence(licence, s)) return outcome;

  SequenceInput in;
  in.installerFolder = installerFolder;
  in.settings = s;
  in.noahMode = outcome.noahMode;
  if (languages) in.chosenLangCode = langCode;
  in.noahNg = language.noahNg;
  in.systemInstall = machine.isRoot;
  if (machine.isRoot) in.dataGroup = machine.findGroup(kDataGroup);
  in.appDataFolder = machine.dataHome;
  in.trashHome = machine.dataHome;
  in.commonDocuments = machine.isRoot ? machine.sharedRoot : machine.dataHome;
  in.commonAppData = machine.isRoot ? machine.sharedRoot : fs::path();
  // Root installs launchers for the whole system and gets no desktop entry; a user gets both
  // folders of their own, the desktop one only if it is known.
  in.launchers = {machine.isRoot ? machine.systemApplications : machine.dataHome / "applications",
                  machine.isRoot ? std::nullopt : machine.desktop};
  in.uninstaller = installerFolder / "bin/uninstall";
  if (!s.appExeName.empty()) {
    const auto folder = AskDestinationFolder(s, dialogs, machine, in.madeParents);
    if (!folder) return outcome;
    in.places.installFolder = *folder;
  } else {
    // Only the [Regme] files: they go to the default installation.
    in.places.installFolder = DefaultInstallFolder(machine.isRoot, machine.home, s.Text("destpath"));
  }
  outcome.destination = in.places.installFolder;
  in.regme = {in.places.SystemFolder(), in.places.ToolkitFolder(),
              machine.isRoot ? std::optional<fs::path>(machine.rulesFolder) : std::nullopt};

  SequenceHooks hooks;
  // The hooks capture local variables by reference, which holds because the sequence runs before
  // this function returns. A message not marked always appears only when an entry named showcomp
  // exists in the current directory.
  hooks.env.message = [&](const std::string& text, bool always) {
    if (always || fs::exists("showcomp")) dialogs.Message(text, false);
  };
  hooks.env.run = machine.run;
  hooks.env.step = [&] {
    dialogs.StepProgress();
    machine.onCopy();
  };
  hooks.env.regsvr = in.places.installFolder / "bin/regsvr";
  hooks.machine = machine.registry(in.places.HivesFolder());
  hooks.gauge = [&](int at) { dialogs.SetProgress(at); };
  hooks.pause = machine.pause;
  dialogs.ShowProgress(s);
  const SequenceResult result = RunInstallSequence(in, hooks);
  // Closed on failure too, before any further dialog: the progress window stays on top and could
  // cover the error message.
  dialogs.CloseProgress();
  if (!result.completed) {
    // A sequence that stopped without an error text ends silently.
    if (!result.error.empty()) dialogs.Message(result.error, true);
    return outcome;
  }
  dialogs.ShowDone(s, okText);
  outcome.completed = true;
  return outcome;
}

}  // namespace setuptools
