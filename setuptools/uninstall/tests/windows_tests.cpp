// The uninstaller's windows, offscreen: the main window's texts and the
// status window's life from the first status to its hiding.
#include <gtest/gtest.h>

#include "testing/offscreen_app.h"
#include "windows.h"

namespace setuptools {
namespace {

TEST(UninstallWindows, MainWindowCarriesTheRecordsTextsAndTheStatusWindowComesAndGoes) {
  charts::testing::OffscreenApp();
  TfrmMain main({"Caption", "Top", "Bottom"});
  EXPECT_EQ(main.windowTitle(), "Caption");
  EXPECT_TRUE(main.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(main.findChild<QLabel*>("lbltop")->text(), "Top");
  EXPECT_EQ(main.findChild<QLabel*>("lblbot")->text(), "Bottom");

  UninstallMachine m;
  main.Bind(m);
  EXPECT_EQ(main.Info(), nullptr);
  m.showStatus("Removing files...");
  TFrmInfo* info = main.Info();
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(info->isModal());
  EXPECT_TRUE(info->isVisible());
  EXPECT_EQ(info->findChild<QLabel*>("Label1")->text(), "Removing files...");
  m.gauge(4, 3);
  EXPECT_EQ(info->findChild<QProgressBar*>("ProgressBar1")->maximum(), 4);
  EXPECT_EQ(info->findChild<QProgressBar*>("ProgressBar1")->value(), 3);
  m.showStatus("Removing folders...");
  EXPECT_EQ(main.Info(), info);  // one window, its label changed
  EXPECT_EQ(info->Label1->text(), "Removing folders...");
  m.hideStatus();
  EXPECT_EQ(main.Info(), nullptr);
}

}  // namespace
}  // namespace setuptools
