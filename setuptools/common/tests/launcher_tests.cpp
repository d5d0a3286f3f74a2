#include <gtest/gtest.h>

#include "launchers.h"

namespace setuptools {
namespace {

TEST(Launchers, ExecLineQuotesEveryWordAndEscapesWhatTheFormatReserves) {
  struct Case {
    std::string target, argument, exec;
  } cases[] = {
      {"/opt/quorix/Fitting/bin/fitstation", "", R"("/opt/quorix/Fitting/bin/fitstation")"},
      {"/home/a b/bin/x", "/home/a b", R"("/home/a b/bin/x" "/home/a b")"},
      // A quote, a dollar and a backslash each get "\", which the value's own
      // escaping doubles; "%" is doubled.
      {"/p/\"q\"/x", "$HOME\\%u", R"("/p/\\"q\\"/x" "\\$HOME\\\\%%u")"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    if (!c.argument.empty()) args.push_back(c.argument);
    EXPECT_EQ(ExecLine(c.target, args), c.exec) << c.target;
  }
}

TEST(Launchers, NamesThatLeaveTheirFolderMakeNoFile) {
  const LauncherPlaces places{"/apps", std::nullopt};
  EXPECT_EQ(LauncherFile(places, false, "Veltaro Fit", "Veltaro Fit"), "/apps/Veltaro Fit/Veltaro Fit.desktop");
  EXPECT_TRUE(LauncherFile(places, false, "../x", "g").empty());
  EXPECT_TRUE(LauncherFile(places, false, "x", "..").empty());
  EXPECT_TRUE(LauncherFile(places, true, "x", "").empty());  // no desktop for a system install
}

}  // namespace
}  // namespace setuptools
