// The HX910 panel on scripted products, one per side, with a recording host.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>

#include "hx910_panel.h"
#include "hx910_product.h"
#include "product_calls.h"
#include "recording_host.h"
#include "testing/offscreen_app.h"

namespace fitting::panels::testing {

// Gives each test up to two panels, side 0 and side 1, driven through their real widgets. Make
// puts a scripted product on the side, builds the panel over the shared state_ and host_, shows it
// and then empties the log, so a test sees only what its own actions cause. Engine hooks and
// features_ are plain members that a test sets before Make.
class HX910Test : public ::testing::Test {
 protected:
  void SetUp() override {
    charts::testing::OffscreenApp();
    state_.CompanyIdNo = 17;
  }
  void TearDown() override {
    // The panels go first, while products_ still holds the products they were built on. The comma
    // expression deletes each panel and nulls its slot.
    for (auto*& p : panels_) delete p, p = nullptr;
    state_.SideProducts = {};
  }
  // The side's panel on a product, shown; the log starts empty.
  THX910Bin& Make(int side, const HX910Options& options = {}) {
    auto product = MakeHX910Product(options);
    return Make(side, product, product.As<IDispatch>());
  }
  // `exposed` is what the side holds: the scripted product or one around it.
  THX910Bin& Make(int side, com::ComPtr<ScriptedProduct> product, com::ComPtr<IDispatch> exposed) {
    // A second Make on a side replaces its panel, and the old one goes before its product is
    // swapped out.
    delete panels_[side];
    panels_[side] = nullptr;
    products_[side] = product;
    state_.SideProducts[side] = exposed;
    PanelEngine e = host_.Engine();
    if (prepare_) e.prepareResponseGraph = prepare_;
    if (translate_) e.translateForm = translate_;
    HX910Engine hx = hx_;
    // The default goes into the copy, so hx_ stays unset. It reads features_ at call time, so a
    // later change to features_ reaches existing panels too.
    if (!hx.sideHasFeature) hx.sideHasFeature = [this](int, int f) { return features_(f); };
    CreateHX910Panel(state_, side, panels_[side], host_, e, hx);
    panels_[side]->show();
    // Drops what creation and the first show logged. host_.messages is not emptied here.
    host_.log.clear();
    host_.plains.clear();
    return *panels_[side];
  }
  ScriptedProduct& Product(int side) { return *products_[side]; }
  template <class T = QWidget>
  T* C(int side, const std::string& name) {
    return panels_[side]->findChild<T*>(QString::fromStdString(name));
  }
  QAbstractSlider* S(int side, const std::string& name) { return C<QAbstractSlider>(side, name); }
  // Reads from the scripted product, not from the panel, so it proves that a value was really
  // written: id 49 is looked up as "P49".
  long V(int side, long id) { return Product(side).Value("P" + std::to_string(id)); }
  long Ext(int side, int index) { return Product(side).Value("E" + std::to_string(index)); }

  FittingState state_;
  RecordingHost host_;
  HX910Engine hx_;
  std::function<bool(int)> features_ = [](int f) { return f == 1 || f == 4; };
  std::function<void(int, int)> prepare_;
  std::function<void(QWidget*)> translate_;
  std::array<com::ComPtr<ScriptedProduct>, 2> products_;
  std::array<THX910Bin*, 2> panels_{};
};

}  // namespace fitting::panels::testing
