/*
 * Checks the lookups in ui/controls.h on small widgets built in place: tree nodes by their text,
 * whatever its case, and radio buttons by their position in a group box.
 */
#include "ui/controls.h"

#include <gtest/gtest.h>

#include "texts/testing/test_app.h"

#include <QApplication>
#include <QGroupBox>
#include <QRadioButton>
#include <QTreeWidget>

namespace fitting::ui {
namespace {

QApplication& App() { return fitting::testing::TestApp(); }

TEST(Controls, TreeNodesByTextAndRadioButtonsByIndex) {
  App();
  QTreeWidget tree;
  EXPECT_EQ(FindTreeNode(&tree, "x", false), nullptr);
  auto* a = new QTreeWidgetItem(&tree, QStringList{"Smith"});
  auto* b = new QTreeWidgetItem(a, QStringList{"Session 1"});
  // The same text one level higher: the search must go down into Smith's children before it moves
  // on to the next root, or it would return this node.
  new QTreeWidgetItem(&tree, QStringList{"session 1"});
  EXPECT_EQ(FindTreeNode(&tree, "SESSION 1", true), b) << "the first in tree order";
  EXPECT_EQ(FindTreeNode(&tree, "smith", false), a);
  EXPECT_EQ(FindTreeNode(&tree, "none", false), nullptr);

  QGroupBox group;
  auto* r0 = new QRadioButton("a", &group);
  auto* r1 = new QRadioButton("b", &group);
  EXPECT_EQ(GetGroupRadioButton(0, &group), r0);
  EXPECT_EQ(GetAdvGroupRadioButton(1, &group), r1);
  EXPECT_EQ(GetGroupRadioButton(2, &group), nullptr);
  EXPECT_EQ(GetGroupRadioButton(-1, &group), nullptr);
}

}  // namespace
}  // namespace fitting::ui
