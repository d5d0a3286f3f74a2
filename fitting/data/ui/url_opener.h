// Opening web addresses, "mailto:" links and files with the desktop. Tests
// put their own opener in place, so nothing is started during a test run.
#pragma once

#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>

namespace fitting::ui {

// Returns whether the address was handed on.
using UrlOpener = std::function<bool(const QUrl&)>;
// Empty: the desktop's own handler.
void SetUrlOpener(UrlOpener opener);
bool OpenUrl(const QUrl& url);

// A link text from the translation tables: an http(s) address goes to the
// opener as it is; any other text is a file path (relative ones below
// `dataFolder`) opened only when it is an existing file that is not
// executable. Nothing is run through a shell. On refusal `error` names the
// link and false is returned.
bool OpenLink(const QString& link, const std::filesystem::path& dataFolder, QString* error);

}  // namespace fitting::ui
