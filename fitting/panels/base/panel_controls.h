// The control builders the panels' layouts are written with: a named control
// with its tag, a page of a page control, an inner page control, and a slider
// with its value label.
#pragma once

#include <QAbstractSlider>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <string>

#include "panel_base.h"

namespace fitting::panels {

template <class T>
T* Named(QWidget* parent, const char* name, int tag, QRect geometry) {
  T* w = new T(parent);
  w->setObjectName(name);
  w->setProperty("tag", tag);
  w->setGeometry(geometry);
  return w;
}

inline QWidget* Page(QTabWidget* tabs, const char* name, int tag, const char* caption) {
  auto* page = new QWidget;
  page->setObjectName(name);
  page->setProperty("tag", tag);
  tabs->addTab(page, caption);
  return page;
}

// An inner page control filling a page of a panel of that size.
inline QTabWidget* InnerTabs(QWidget* parent, const char* name, QSize size) {
  auto* tabs = new QTabWidget(parent);
  tabs->setObjectName(name);
  tabs->setGeometry(QRect(QPoint(0, 0), size));
  return tabs;
}

// A track bar (or scroll bar) with its minimum at the top, and its value
// label when `labelName` is given.
inline QAbstractSlider* LabelledSlider(QWidget* parent, const std::string& name, int tag, Qt::Orientation o, QRect r,
                                       const QString& labelName, QRect label, bool track = true) {
  QAbstractSlider* s = track ? static_cast<QAbstractSlider*>(new QSlider(o, parent))
                             : static_cast<QAbstractSlider*>(new QScrollBar(o, parent));
  s->setObjectName(QString::fromStdString(name));
  s->setProperty("tag", tag);
  s->setGeometry(r);
  MinAtTop(s);
  if (!labelName.isEmpty()) {
    auto* l = new QLabel(parent);
    l->setObjectName(labelName);
    l->setGeometry(label);
  }
  return s;
}

}  // namespace fitting::panels
