/*
 * Finds skins by name, keeps the current style sheet and derives three palettes by tinting one
 * base palette. SetGlobalSkin does the choosing: it checks the name, loads the sheet, tints the
 * palettes and then calls afterChange, without touching a widget itself. Colours reach the
 * controls only through ApplySideSkin, which walks a form's children, so forms need it again after
 * a skin change.
 */
#include "mainwindow/skins/skins.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

namespace fitting::screens::skins {
namespace fs = std::filesystem;

namespace {

// The built-in skins sit in the program's resources as "<name>.qss".
const char* const kBuiltIn[] = {"Zest (internal)", "Opus", "Smoky", "Graphite (internal)"};

// Each skin starts from one base palette; the sheet decides the rest.
QPalette BasePalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0xD6, 0xE4, 0xF0));
  p.setColor(QPalette::Base, QColor(0xF4, 0xF8, 0xFC));
  p.setColor(QPalette::Button, QColor(0x7F, 0xA8, 0xCC));
  p.setColor(QPalette::Highlight, QColor(0x2E, 0x6E, 0xA8));
  p.setColor(QPalette::WindowText, QColor(0x10, 0x20, 0x30));
  p.setColor(QPalette::ButtonText, QColor(0x10, 0x20, 0x30));
  p.setColor(QPalette::Text, QColor(0x10, 0x20, 0x30));
  return p;
}

QColor TintColor(const QColor& c, Tint t) {
  int h = c.hsvHue();
  // Greys have hue -1 in Qt and keep it. Other hues wrap into 0 to 359, also for negative offsets:
  // 300 + 160 = 460 becomes 100.
  if (h >= 0) h = ((h + t.hue) % 360 + 360) % 360;
  // The percentage is of the colour's own saturation: with 60, 100 becomes 160 and 200 is capped
  // from 320 to 255. A grey stays grey.
  const int s = std::clamp(c.hsvSaturation() + c.hsvSaturation() * t.saturation / 100, 0, 255);
  return QColor::fromHsv(h, s, c.value(), c.alpha());
}

const char* SideName(int side) { return side == kLeft ? "left" : side == kRight ? "right" : "global"; }

bool Skinned(QWidget* w) {
  return qobject_cast<QScrollBar*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QSlider*>(w) ||
         qobject_cast<QGroupBox*>(w) || qobject_cast<QTreeView*>(w) || qobject_cast<QComboBox*>(w);
}

// A nested form marks itself when it takes a skin of its own; its controls
// are not the outer form's.
void ApplyTo(QWidget* parent, int side, const QPalette& palette) {
  for (QObject* o : parent->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    // Separate windows and forms with their own skin are skipped together with everything inside
    // them.
    if (!w || w->isWindow() || w->property("skinForm").toBool()) continue;
    if (Skinned(w)) {
      w->setProperty("skinSide", SideName(side));
      w->setPalette(palette);
      // Style sheet rules that match on a property are not worked out again when the property
      // changes, so the control is polished anew after skinSide is set.
      w->style()->unpolish(w);
      w->style()->polish(w);
    }
    // Containers that are not skinned themselves are still searched, since they may hold controls
    // that are.
    ApplyTo(w, side, palette);
  }
}

}  // namespace

SkinTints TintsFor(const QString& name) {
  // A hue offset of 360 is a full turn, so it leaves the colours as they are.
  if (name == "Opus") return {{360, 0}, {0, 0}, {0, 0}};
  if (name == "Smoky") return {{0, 58}, {0, 58}, {0, 58}};
  if (name.contains("Zest")) return {{160, 60}, {160, 60}, {315, 60}};
  // Graphite and the skins from the folder end here: a nearly grey global palette (saturation 100
  // falls to 20), an untouched left side and a right side turned by 155 degrees.
  return {{0, -80}, {0, 0}, {155, 0}};
}

QPalette TintedPalette(const QPalette& base, Tint tint) {
  QPalette p = base;
  for (int g = 0; g < QPalette::NColorGroups; ++g)
    for (int r = 0; r < QPalette::NColorRoles; ++r) {
      const auto group = static_cast<QPalette::ColorGroup>(g);
      const auto role = static_cast<QPalette::ColorRole>(r);
      p.setColor(group, role, TintColor(base.color(group, role), tint));
    }
  return p;
}

Skins::Skins() {
  // Gives the managers usable, untinted palettes before any skin has been chosen.
  for (SkinManager* m : {&global, &left, &right}) m->palette = BasePalette();
}

QStringList Skins::BuiltInSkins() {
  QStringList list;
  for (const char* n : kBuiltIn) list << QString::fromUtf8(n);
  return list;
}

QStringList Skins::AvailableSkins() const {
  QStringList list = BuiltInSkins();
  std::error_code ec;
  // With no folder set, or one that does not exist, the built-ins are the whole list.
  if (skinFolder.empty() || !fs::is_directory(skinFolder, ec)) return list;
  QStringList own;
  for (const auto& entry : fs::directory_iterator(skinFolder, ec))
    if (entry.is_regular_file(ec) && entry.path().extension() == ".qss")
      own << QString::fromStdString(entry.path().stem().string());
  // Sorted apart from the built-ins, so those keep their place at the front.
  own.sort();
  // A file that shares a built-in's name adds no second entry, and LoadSheet takes the resource
  // for that name.
  for (const QString& n : own)
    if (!list.contains(n)) list << n;
  return list;
}

QString Skins::LoadSheet(const QString& name) const {
  QFile file(BuiltInSkins().contains(name)
                 ? ":/skins/" + name + ".qss"
                 : QString::fromStdString((skinFolder / (name.toStdString() + ".qss")).string()));
  // A sheet that cannot be opened yields an empty string.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

bool Skins::SetGlobalSkin(const QString& name) {
  // Checked before anything is assigned, so an unknown name leaves the current skin whole.
  if (!AvailableSkins().contains(name)) return false;
  styleSheet = LoadSheet(name);
  global.skinName = name;
  // The sides always follow the global skin, each with its own tint.
  left.skinName = right.skinName = name;
  const SkinTints tints = TintsFor(name);
  global.tint = tints.global;
  left.tint = tints.left;
  right.tint = tints.right;
  // Tinting starts from the base palette each time, not from the last result, so repeated changes
  // do not add up.
  for (SkinManager* m : {&global, &left, &right}) m->palette = TintedPalette(BasePalette(), m->tint);
  if (afterChange) afterChange();
  return true;
}

// Returns a reference, so changes made through it reach the stored manager.
SkinManager& Skins::ForSide(int side) { return side == kLeft ? left : side == kRight ? right : global; }

void Skins::ApplySideSkin(QWidget* form, int side) {
  if (!form) return;
  // The mark keeps an outer form's later pass out of this one. It does not stop the pass below,
  // which begins with the form's children.
  form->setProperty("skinForm", true);
  ApplyTo(form, side, ForSide(side).palette);
}

void Skins::SetSkinAnimationTimes(bool switch42) {
  const int t = switch42 ? 100 : 0;
  // Switched on, the times are 100 for the first three and 200 for the skin change; switched off,
  // they are zero.
  for (SkinManager* m : {&left, &right, &global}) m->animation = {t, t, t, 2 * t};
}

}  // namespace fitting::screens::skins
