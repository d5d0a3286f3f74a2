/*
 * Hands addresses to one replaceable opener, or to QDesktopServices while none is set. OpenLink
 * sorts a text into web address or local file and ends in OpenUrl either way, so a replaced opener
 * receives each link it accepts.
 */
#include "ui/url_opener.h"

#include <QDesktopServices>

#include <system_error>
#include <utility>

namespace fitting::ui {
namespace {

UrlOpener& Opener() {
  static UrlOpener opener;
  return opener;
}

}  // namespace

void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

bool OpenUrl(const QUrl& url) {
  if (Opener()) return Opener()(url);
  return QDesktopServices::openUrl(url);
}

bool OpenLink(const QString& link, const std::filesystem::path& dataFolder, QString* error) {
  const QString text = link.trimmed();
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // A "mailto:" text fails this test and goes on to be looked up as a file name.
  if (url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty()) return OpenUrl(url);

  auto refuse = [&](const QString& why) {
    if (error) *error = QStringLiteral("\"%1\": %2").arg(text, why);
    return false;
  };
  if (text.isEmpty()) return refuse(QStringLiteral("no link"));
  std::filesystem::path path = std::filesystem::path(text.toStdString());
  if (path.is_relative()) path = dataFolder / path;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return refuse(QStringLiteral("no such file"));
  using std::filesystem::perms;
  // One execute bit of the three is enough to refuse: mode 0644 passes, 0744 does not.
  if ((status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none)
    return refuse(QStringLiteral("a program is not opened"));
  return OpenUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

}  // namespace fitting::ui
