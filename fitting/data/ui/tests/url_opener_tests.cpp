/*
 * Checks which links OpenLink passes on and which it refuses, using real files in a temporary
 * folder and an opener that records the URL instead of starting anything.
 */
#include "ui/url_opener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace fitting::ui {
namespace {

TEST(OpenLink, WebAddressesAsTheyAreFilesOnlyWhenPlainAndPresent) {
  // The process id keeps the folders of test runs going on side by side apart.
  const auto dir = std::filesystem::temp_directory_path() / ("links-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "videos");
  std::ofstream(dir / "videos" / "intro.mp4") << "x";
  std::ofstream(dir / "run.sh") << "#!/bin/sh\n";
  // This file is present but executable, and its link must be refused all the same.
  std::filesystem::permissions(dir / "run.sh", std::filesystem::perms::owner_all);

  std::vector<QUrl> opened;
  SetUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  // A web address loses its outer spaces and gets a lower-case scheme; a relative path is looked
  // up under dir and becomes a file URL.
  struct Case {
    QString link;
    bool opens;
    QString url;  // what the opener gets
  } cases[] = {
      {"https://example.org/a?b=1", true, "https://example.org/a?b=1"},
      {" HTTP://example.org ", true, "http://example.org"},
      {"videos/intro.mp4", true,
       QUrl::fromLocalFile(QString::fromStdString((dir / "videos/intro.mp4").string())).toString()},
      {"videos/missing.mp4", false, ""},
      {"run.sh", false, ""},
      {"videos", false, ""},
      {"cmd /c calc; rm -rf x", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    opened.clear();
    QString error;
    EXPECT_EQ(OpenLink(c.link, dir, &error), c.opens) << c.link.toStdString();
    if (c.opens) {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].toString(), c.url);
    } else {
      EXPECT_TRUE(opened.empty());
      EXPECT_TRUE(error.contains(c.link.trimmed())) << error.toStdString();
    }
  }
  // The opener refers to the local list and must not outlive it.
  SetUrlOpener(nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace fitting::ui
