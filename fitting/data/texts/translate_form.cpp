/*
 * Gives the objects below a container their captions and tooltips, using text ids worked out from
 * each one's "tag" property. TranslateForm visits the direct children and TranslateOne handles one
 * of them, then calls TranslateForm again for a widget's own children. An exception ends the work
 * on that child and its subtree, and the loop goes on with the next.
 */
#include "texts/translate_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QVariant>
#include <QWidget>

#include <stdexcept>

#include "texts/texts.h"

namespace fitting::texts {

namespace {

// Text ids are 16-bit; an id computed from a tag outside that range is refused.
int TextId(long long id) {
  if (id < 0 || id > 65535) throw std::range_error("text id out of range");
  return static_cast<int>(id);
}

bool HasCaption(QObject* o) {
  // The types must match those in SetCaption, or a text would be looked up and then dropped.
  return qobject_cast<QLabel*>(o) || qobject_cast<QAbstractButton*>(o) || qobject_cast<QGroupBox*>(o) ||
         qobject_cast<QAction*>(o) || qobject_cast<QMenu*>(o);
}

void SetCaption(QObject* o, const std::string& text) {
  const QString s = QString::fromStdString(text);
  if (auto* l = qobject_cast<QLabel*>(o)) l->setText(s);
  if (auto* b = qobject_cast<QAbstractButton*>(o)) b->setText(s);
  if (auto* g = qobject_cast<QGroupBox*>(o)) g->setTitle(s);
  if (auto* a = qobject_cast<QAction*>(o)) a->setText(s);
  if (auto* m = qobject_cast<QMenu*>(o)) m->setTitle(s);
}

bool ShowsHint(QObject* o) {
  // An object without the property counts as false.
  return (qobject_cast<QWidget*>(o) || qobject_cast<QAction*>(o)) && o->property("showHint").toBool();
}

void SetHint(QObject* o, const std::string& text) {
  const QString s = QString::fromStdString(text);
  if (auto* w = qobject_cast<QWidget*>(o)) w->setToolTip(s);
  if (auto* a = qobject_cast<QAction*>(o)) a->setToolTip(s);
}

void TranslateOne(Texts& texts, QObject* o, const TranslateOptions& options) {
  // An object with no tag, or one that is not a number, reads as 0 and gets no text.
  const long long t = o->property("tag").toLongLong();
  const long long a = t < 0 ? -t : t;
  const bool caption = HasCaption(o);
  // Tag -18 gives label 4018 here; the product form rule below may then overwrite it with 1018, so
  // the order matters.
  if (options.switch85 && t < -16 && caption) SetCaption(o, texts.GetLabelText(TextId(a + 4000)));
  if (t > 0 && caption) {
    SetCaption(o, texts.GetLabelText(TextId(t)));
  } else if (t < 0 && caption && options.productFormCode >= 1 && options.productFormCode <= 59 &&
             (a == 18 || a == 19 || (a >= 35 && a <= 38) || a == 41)) {
    SetCaption(o, texts.GetLabelText(TextId(a + 1000)));
  }
  if (t != 0 && ShowsHint(o)) {
    // Tag -18 gives 2018, 4018 gives 2016, 4050 gives 2050, 4100 gives 1000 and 7 gives 1007. 4099
    // and 4199 lie outside both ranges and take the last rule, giving 5099 and 5199.
    long long h;
    if (t < 0)
      h = a + 2000;
    else if (t == 4018)
      h = 2016;
    else if (t >= 4000 && t <= 4098)
      h = t - 2000;
    else if (t >= 4100 && t <= 4198)
      h = t - 3100;
    else
      h = t + 1000;
    // A tag of 65000 has a valid caption but a hint id of 66000, so the caption is already set
    // when the exception leaves.
    SetHint(o, texts.GetMessageText(TextId(h)));
  }
  // This comes last, so an id refused above also leaves the widget's children untouched.
  if (qobject_cast<QWidget*>(o)) TranslateForm(texts, o, options);
}

}  // namespace

void TranslateForm(Texts& texts, QObject* container, const TranslateOptions& options) {
  for (QObject* child : container->children()) {
    try {
      TranslateOne(texts, child, options);
    } catch (const std::exception&) {
      // One control that cannot be translated leaves the others as they are.
    }
  }
}

}  // namespace fitting::texts
