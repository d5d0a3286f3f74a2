// Skins: a style sheet for the whole window and three palettes (global, left
// side, right side) tinted by hue offset and saturation, so each ear keeps
// its own colour tone.
#pragma once

#include <QPalette>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>

class QWidget;

namespace fitting::screens::skins {

struct Tint {
  int hue = 0;         // degrees added to every colour's hue
  int saturation = 0;  // percent added to (or taken from) every colour's saturation
  bool operator==(const Tint&) const = default;
};
struct SkinTints {
  Tint global, left, right;
};
// The tint table by the global skin's name.
SkinTints TintsFor(const QString& skinName);

// The colours of one role of a skin with its tint applied.
QPalette TintedPalette(const QPalette& base, Tint tint);

struct AnimationTimes {
  int formShow = 0, dialogShow = 0, pageChange = 0, skinChange = 0;
};

struct SkinManager {
  QString skinName;
  Tint tint;
  QPalette palette;
  AnimationTimes animation;
};

enum Side { kLeft = 0, kRight = 1, kGlobal = 2 };

class Skins {
 public:
  Skins();

  SkinManager global, left, right;
  // Where *.qss files add skins of their own after the built-ins.
  std::filesystem::path skinFolder;
  // The style sheet of the global skin; empty before one is chosen.
  QString styleSheet;
  // Runs after the global skin changed (its sides and tints are set by then).
  std::function<void()> afterChange;

  static QStringList BuiltInSkins();
  // Built-ins first, then the folder's skins by file name without ".qss".
  QStringList AvailableSkins() const;
  // Makes the named skin current for the global manager; false when no such
  // skin exists (nothing changes then).
  bool SetGlobalSkin(const QString& name);
  // The role's manager: 0 left, 1 right, anything else global.
  SkinManager& ForSide(int side);

  // Every control of the form's own (not of forms nested in it) of the
  // skinned kinds takes the side's colours.
  void ApplySideSkin(QWidget* form, int side);
  void SetSkinAnimationTimes(bool switch42);

 private:
  QString LoadSheet(const QString& name) const;
};

}  // namespace fitting::screens::skins
