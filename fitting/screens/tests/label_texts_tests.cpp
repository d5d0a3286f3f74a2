// Every caption the program's windows show in English comes from the built
// reference tables: a missing row would show as its "L#: <id>" placeholder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>

#include <functional>
#include <set>

#include "../../data/clients/tests/client_fixture.h"
#include "chart_widget.h"
#include "client_finder.h"
#include "dialogs/device_status.h"
#include "dialogs/fitwiz.h"
#include "dialogs/progoptfrm.h"
#include "fitting/fitting_frm.h"
#include "fitting/top_panel.h"
#include "hx420_product.h"
#include "hx860_product.h"
#include "hx910_product.h"
#include "memories_manager.h"
#include "screens_test_support.h"
#include "texts/texts.h"
#include "ui/message_box.h"
#include "ui/testing/layout_check.h"

namespace fitting::screens {
namespace {

using fitting::testing::ScriptedProduct;

// Every placeholder text anywhere under the widget, with the control that
// shows it.
void CollectMissing(QWidget* root, std::set<std::string>& missing) {
  QObject* cur = root;
  auto check = [&](const QString& text) {
    if (text.startsWith("L#:")) missing.insert(text.toStdString() + " " + cur->objectName().toStdString());
  };
  auto widgets = root->findChildren<QWidget*>();
  widgets.push_back(root);
  for (QWidget* w : widgets) {
    cur = w;
    if (auto* l = qobject_cast<QLabel*>(w)) check(l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) check(b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) check(g->title());
    if (auto* t = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < t->count(); ++i) check(t->tabText(i));
    if (auto* c = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < c->count(); ++i) check(c->itemText(i));
    for (QAction* a : w->actions()) check(a->text());
  }
  // Menu actions belong to the window without being added to a widget.
  for (QAction* a : root->findChildren<QAction*>()) {
    cur = a;
    check(a->text());
  }
}

std::string Joined(const std::set<std::string>& texts) {
  std::string all;
  for (const auto& t : texts) all += t + "\n";
  return all;
}

class LabelTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApp();
    ui::SetMessagePrompter(&answers);
    w = folder.Create();
    w->resize(1024, 738);
    w->State.CompanyIdNo = 17;
  }
  void TearDown() override {
    delete screen;
    w->State.SideProducts = {};
    w.reset();
    ui::SetMessagePrompter(nullptr);
  }
  FittingState& s() { return w->State; }

  void GiveProduct(int side, com::ComPtr<ScriptedProduct> product, uint16_t formCode) {
    products[side] = product;
    s().SideProducts[side] = product.As<IDispatch>();
    s().SessionImage.DeviceCodes[side] = {3, formCode, formCode};
    s().SideState[side] = 2;
    s().ExtParamSlots[side].fill(-1);
    s().SessionImage.SideDeviceInfo[side][0] = 4;
    s().LastMemoryIndex[side] = 3;
  }
  // Every screen and dialog of the program at 1024 x 738, each handed to
  // `look` while it is shown.
  void Walk(const std::function<void(QWidget*)>& look) {
    testing::AddStoredClient(*w, "Lovelace");
    w->show();
    w->btn_findClick();
    QApplication::processEvents();
    look(w.get());
    ASSERT_NE(w->ClientList(), nullptr);
    w->ClientList()->btn_patient->click();
    QApplication::processEvents();
    ASSERT_NE(w->ClientInfo(), nullptr);
    look(w.get());
    w->btn_counselClick();
    QApplication::processEvents();
    look(w.get());

    // The three chip panel families, two at a time, in their smallest and
    // largest channel layouts.
    for (int channels : {1, 8}) {
      panels::testing::HX910Options hx910;
      hx910.channels = channels;
      hx910.exts = 40;
      GiveProduct(0, panels::testing::MakeHX910Product(hx910), 52);
      GiveProduct(1, panels::testing::MakeProduct(channels == 1 ? 4 : 8), 12);
      BuildFittingScreen(look);
    }
    // The same family on both sides, the right one against the window's edge.
    panels::testing::HX910Options four;
    four.channels = 4;
    four.exts = 40;
    GiveProduct(0, panels::testing::MakeHX910Product(four), 52);
    GiveProduct(1, panels::testing::MakeHX910Product(four), 52);
    BuildFittingScreen(look);
    panels::testing::Hx420Options hx420;
    hx420.stacking = 1;
    GiveProduct(1, panels::testing::MakeHx420Product(), 3);
    GiveProduct(0, panels::testing::MakeHx420Product(hx420), 3);
    BuildFittingScreen(look);
    {
      Tfitwiz wizard(*screen, w.get());
      wizard.show();
      QApplication::processEvents();
      look(&wizard);
    }

    memories::MemoriesContext context;
    context.state = &s();
    context.label = [this](int id) { return w->Texts().GetLabelText(id); };
    std::array<bool, 2> extra{};
    context.extraProgramActive = &extra;
    s().UpdatingControls = true;
    {
      memories::TManageMemsFrm mems(context, {.bothSides = true});
      mems.resize(mems.sizeHint().expandedTo(mems.size()));
      mems.show();
      mems.FormShow();
      ShowEveryPage(&mems, look);
    }
    s().UpdatingControls = false;

    s().SideSelection = {true, true};
    DeviceStatusContext status{s(), w->Texts(), w->dm(), 0, [](int) { return true; }, {}, [](int) {}, {}};
    {
      Tfrm_DevStat window(status, w.get());
      window.show();
      QApplication::processEvents();
      look(&window);
    }

    // The dialogs of the menus, looked at where they would run.
    w->ExecDialog = [&](QDialog& d) {
      d.show();
      QApplication::processEvents();
      look(&d);
      return int(QDialog::Rejected);
    };
    w->mnu_aboutClick();
    w->mnu_selectlangClick();
    w->mnu_contact_supportClick();
    w->mnu_company_ctClick();
    ProgrammerSettings programmer{3, true, false};
    Tprogoptfrm options(w->Texts(), {&programmer, true, nullptr, nullptr}, w.get());
    options.show();
    QApplication::processEvents();
    look(&options);
  }
  // Each page of every tab row shown in turn.
  static void ShowEveryPage(QWidget* root, const std::function<void(QWidget*)>& look) {
    bool any = false;
    for (auto* tabs : root->findChildren<QTabWidget*>())
      for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabVisible(i)) continue;
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        look(root);
        any = true;
      }
    if (!any) look(root);
  }

  // The fitting screen with its top panels and the sides' chip panels, each
  // page shown once.
  void BuildFittingScreen(const std::function<void(QWidget*)>& look) {
    delete screen;
    w->show();
    screen = new TFittingFrm(*w, w->pnl_screens);
    w->pnl_screens->addWidget(screen);
    w->pnl_screens->setCurrentWidget(screen);
    screen->PlainMessage = [](const std::string&) {};
    screen->Message = [](int, int, int) { return ui::mrYes; };
    screen->Device.writeSideToDevice = [](int, bool) {};
    screen->Device.programMemory = [](int, int, int, bool) {};
    screen->Device.selectMemory = [](int, int) {};
    screen->CreateSidePanels(255);
    QApplication::processEvents();
    ShowEveryPage(w.get(), look);
    // The chip panels' own tabs are hidden: the side bar's page buttons
    // choose their pages.
    for (int page : {1, 2, 3, 5}) {
      screen->ShowPanelPage(page);
      QApplication::processEvents();
      ShowEveryPage(w.get(), look);
    }
    screen->ShowPanelPage(0);
  }

  testing::ProgramFolder folder;
  clients::testing::ScriptedPrompter answers;
  std::unique_ptr<TMainFrm> w;
  TFittingFrm* screen = nullptr;
  std::array<com::ComPtr<ScriptedProduct>, 2> products;
};

TEST_F(LabelTextsTest, EveryFormFindsItsEnglishTexts) {
  std::set<std::string> missing;
  Walk([&](QWidget* root) { CollectMissing(root, missing); });
  EXPECT_TRUE(missing.empty()) << Joined(missing);
}

// The HX860 input buttons and the HX910 EQ band captions by their texts.
TEST_F(LabelTextsTest, ChipPanelCaptionsComeFromTheBrandsTexts) {
  panels::testing::HX910Options hx910;
  hx910.channels = 8;
  hx910.exts = 40;
  GiveProduct(0, panels::testing::MakeHX910Product(hx910), 52);
  GiveProduct(1, panels::testing::MakeProduct(8), 12);
  w->show();
  BuildFittingScreen([](QWidget*) {});
  struct Caption {
    int side;
    const char* control;
    int id;
  };
  for (const Caption& c : {Caption{1, "rb_omni", 450},
                           {1, "rb_2Omni", 1553},
                           {1, "rb_dir", 451},
                           {1, "rb_tc", 452},
                           {1, "rb_mt", 291},
                           {1, "rb_dai", 1524},
                           {1, "rb_MD", 1515},
                           {0, "lblGEQ4", 2241},
                           {0, "lblGEQ16", 2247}}) {
    auto* control = screen->ChipWidgets[c.side]->findChild<QWidget*>(c.control);
    ASSERT_NE(control, nullptr) << c.control;
    auto* button = qobject_cast<QAbstractButton*>(control);
    auto* label = qobject_cast<QLabel*>(control);
    EXPECT_EQ((button ? button->text() : label->text()).toStdString(), w->Texts().GetLabelText(c.id)) << c.control;
  }
}

// Captions a person can read whole, controls that do not lie over each
// other, and chart scales whose numbers stand apart and clear of controls.
TEST_F(LabelTextsTest, EveryCaptionFitsAtTheDesignSize) {
  ui::testing::LayoutCheck check;
  check.chartOf = [](QWidget* w) -> const charts::Chart* {
    if (auto* c = dynamic_cast<TopChart*>(w)) return &c->chart();
    if (auto* c = dynamic_cast<charts::ChartWidget*>(w)) return &c->chart();
    return nullptr;
  };
  Walk([&](QWidget* root) { check.Check(root); });
  EXPECT_TRUE(check.faults.empty()) << Joined(check.faults);
}

}  // namespace
}  // namespace fitting::screens
