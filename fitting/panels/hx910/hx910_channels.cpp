// The HX910 panel's channel-count layout, its hidden count selector, the
// response chart's crossover markers, and the fitting wizard's page.
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>

#include "hx910_panel.h"
#include "internal/hx910_tables.h"
#include "internal/wizard_grid_model.h"
#include "product_calls.h"
#include "store/data_module.h"

namespace fitting::panels {

using namespace hx910;

namespace {

// Runs a step after each resize of the widget it watches.
class OnResize : public QObject {
 public:
  // The object name doubles as a marker: LayoutChannels looks for it to see whether the page
  // already has its filter. The page is the parent, so the filter and the step it holds die with
  // the page.
  OnResize(QObject* parent, std::function<void()> step) : QObject(parent), step_(std::move(step)) {
    setObjectName("placeOnResize");
  }
  // Qt sends the resize event after the geometry has changed, so the step already reads the new
  // size. Returning false lets the event go on to the widget.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) step_();
    return false;
  }

 private:
  std::function<void()> step_;
};

}  // namespace

// Gives each of the seven crossover sliders its parameter through the "tag" property.
// LayoutChannels, PlaceCrossoverCaptions and SliderChange find labels and parameters by that tag,
// so this must run again whenever NumChannels changes, before they do.
void THX910Bin::BindCrossoverSlots() {
  // The slot table places the crossovers; the products number them by the
  // channel pair, so the j-th slot in use carries the j-th crossover. The
  // slots left over take the crossovers the product does not have.
  const std::vector<int>& used = CrossoverSlots(NumChannels);
  // Leftover slots count on from the end of the used ones, so no two sliders share a crossover. If
  // slots 2, 4 and 6 are in use, they take entries 0, 1 and 2, and slots 1, 3, 5 and 7 take
  // entries 3 to 6.
  std::size_t next = used.size();
  for (int k = 1; k <= 7; ++k) {
    const auto at = std::find(used.begin(), used.end(), k);
    const std::size_t j = at != used.end() ? static_cast<std::size_t>(at - used.begin()) : next++;
    Control<QWidget>("sld_XOver" + std::to_string(k))->setProperty("tag", channels::kCrossovers[j]);
  }
}

// Fits the panel to the product's channel count: it places the crossovers, hides what the count
// does not need and renumbers the headings. It takes the count from the product and overwrites
// NumChannels, which the placing methods read.
void THX910Bin::LayoutChannels() {
  const int n = calls::NumChannels(Product().Get());
  NumChannels = n;
  auto* page = Control<QWidget>("tb_xovers");
  // The page has its real size only once its tab row lays it out: the
  // crossovers are placed again on each resize of it.
  if (!page->findChild<QObject*>("placeOnResize", Qt::FindDirectChildrenOnly))
    page->installEventFilter(new OnResize(page, [this] {
      // The captions take their positions from the sliders, so the sliders must move first, both
      // here and in the direct calls below.
      PlaceCrossovers();
      PlaceCrossoverCaptions();
    }));
  PlaceCrossovers();
  const std::vector<int>& used = CrossoverSlots(n);
  auto valueLabel = [&](int id) { return Control<QLabel>("lbl" + std::to_string(id)); };
  for (int k = 1; k <= 7; ++k) {
    const bool visible = std::find(used.begin(), used.end(), k) != used.end();
    auto* slider = Control<QWidget>("sld_XOver" + std::to_string(k));
    slider->setVisible(visible);
    // The value label is found through the slider's tag, not its slot number, so it shows and
    // hides with the crossover bound to that slot.
    valueLabel(TagOf(slider))->setVisible(visible);
    // Captions are numbered by crossover, not by slot. There is one crossover fewer than channels,
    // so 4 channels show captions 1 to 3 whichever slots are in use.
    Control<QWidget>("lbl_XOver" + std::to_string(k))->setVisible(n > k);
  }
  PlaceCrossoverCaptions();
  for (int g = 0; g < kGroupCount; ++g)
    for (int k = 1; k <= 8; ++k) {
      groupSliders_[g][k]->setVisible(n >= k);
      // The ids array counts from 0 while the channels count from 1, hence k - 1.
      valueLabel((*kGroups[g].ids)[static_cast<std::size_t>(k - 1)])->setVisible(n >= k);
    }
  for (int k = 1; k <= 8; ++k) ChannelButtons[k]->setVisible(n >= k);
  // The shift starts from where the sliders stand now, so a second pass would push them one column
  // further. LaidOut keeps a repeated call from doing that.
  if (n == 6 && !LaidOut)
    for (int g = 0; g < kGroupCount; ++g) {
      // The six channels close up to the right.
      std::array<int, 9> lefts{}, labelLefts{};
      // Seven positions are read although only six sliders move, because the sixth slider takes
      // the place of the seventh.
      for (int k = 1; k <= 7; ++k) {
        lefts[k] = groupSliders_[g][k]->x();
        labelLefts[k] = valueLabel((*kGroups[g].ids)[static_cast<std::size_t>(k - 1)])->x();
      }
      for (int k = 1; k <= 6; ++k) {
        // Slider 1 moves to column 2 and so on up to slider 6 in column 7. Only the horizontal
        // position changes.
        groupSliders_[g][k]->move(lefts[k + 1], groupSliders_[g][k]->y());
        QLabel* label = valueLabel((*kGroups[g].ids)[static_cast<std::size_t>(k - 1)]);
        label->move(labelLefts[k + 1], label->y());
      }
    }
  if (n > 0) SetChannelHeadings(n);
  LaidOut = true;
}

// Sets each used crossover's caption above the left end of its slider and its value above the
// right end. The j-th used slot takes caption j + 1, so the captions read in order even where slot
// numbers are skipped.
void THX910Bin::PlaceCrossoverCaptions() {
  const std::vector<int>& used = CrossoverSlots(NumChannels);
  for (std::size_t j = 0; j < used.size(); ++j) {
    auto* slider = Control<QWidget>("sld_XOver" + std::to_string(used[j]));
    auto* caption = Control<QLabel>("lbl_XOver" + std::to_string(j + 1));
    auto* value = Control<QLabel>("lbl" + std::to_string(TagOf(slider)));
    // The value's height is used for the caption too, so both labels start at the same height.
    caption->move(slider->x(), slider->y() - value->height());
    value->move(slider->x() + slider->width() - value->width(), slider->y() - value->height());
  }
}

// Replaces the last character of each channel heading with the count. This can be repeated because
// a count of at most 8 is one digit: a heading ending in 8 loses the 8 and gains a 6. A two-digit
// count would leave its first digit behind on the next call.
void THX910Bin::SetChannelHeadings(int count) {
  if (count <= 0) return;
  for (const char* name : {"lbl_CR", "lbl_HLG", "lbl_LLG", "lbl_LTH", "lbl_UTH", "lbl_STH", "lbl_SR"}) {
    auto* heading = Control<QLabel>(name);
    QString text = heading->text();
    text.chop(1);  // the translated heading ends in a placeholder
    heading->setText(text + QString::number(count));
  }
}

// Centres the crossover sliders on the page in one or two columns, depending on NumChannels. Every
// position comes from the page's current size and the size of the first slider, which stands for
// all seven.
void THX910Bin::PlaceCrossovers() {
  auto* page = Control<QWidget>("tb_xovers");
  auto* first = Control<QWidget>("sld_XOver1");
  const double width = page->width(), height = page->height();
  const double W = static_cast<int>(width / 2), Hh = static_cast<int>(height / 2);
  const double w = first->width(), h = first->height();
  // These left edges centre a slider on one quarter, three quarters and half of the page. With a
  // page 400 wide and a slider 100 wide, x1 is 50, x2 is 250 and x0 is 150, so the centres fall at
  // 100, 300 and 200.
  const int x1 = static_cast<int>(W - W / 2 - w / 2), x2 = static_cast<int>(W + W / 2 - w / 2),
            x0 = static_cast<int>(W - w / 2);
  auto place = [&](int slot, int left, double top) {
    Control<QWidget>("sld_XOver" + std::to_string(slot))->move(left, static_cast<int>(top));
  };
  const int middle = static_cast<int>(Hh - h / 2);
  switch (NumChannels) {
    case 2: place(4, x0, middle); break;
    case 3:
      place(3, x1, middle);
      place(5, x2, middle);
      break;
    case 4: {
      // The row step is also the top of the first row. With a height of 400 and a slider 20 high
      // it is 90, so the three rows start at 90, 180 and 270.
      const double t = static_cast<int>(height / 4 - h / 2);
      // The slots used are 2, 4 and 6, from top to bottom in the middle column.
      for (int i = 0; i < 3; ++i) place(2 + 2 * i, x0, t * (i + 1));
      break;
    }
    case 5: {
      // Two rows need only thirds of the height: 300 with a slider 20 high gives tops of 90 and
      // 180.
      const double t = static_cast<int>(height / 3 - h / 2);
      place(2, x1, t);
      place(4, x1, 2 * t);
      place(5, x2, t);
      place(6, x2, 2 * t);
      break;
    }
    case 6:
    case 7:
    case 8: {
      // Rows are spaced as for four channels. The 8-channel left column has a fourth row, at four
      // times the step.
      const double t = static_cast<int>(height / 4 - h / 2);
      // Left column first, then the right one, each from the top.
      const std::vector<int> left = NumChannels == 6   ? std::vector<int>{2, 3, 4}
                                    : NumChannels == 7 ? std::vector<int>{1, 2, 3}
                                                       : std::vector<int>{1, 2, 3, 4};
      const std::vector<int> right = NumChannels == 6   ? std::vector<int>{5, 6}
                                     : NumChannels == 7 ? std::vector<int>{4, 5, 6}
                                                        : std::vector<int>{5, 6, 7};
      for (std::size_t i = 0; i < left.size(); ++i) place(left[i], x1, t * static_cast<double>(i + 1));
      for (std::size_t i = 0; i < right.size(); ++i) place(right[i], x2, t * static_cast<double>(i + 1));
      break;
    }
    // A count without a layout, such as 0 or 1, leaves the sliders where they are.
    default: break;
  }
}

// Tells the chart which crossover markers to show for this side. With n channels the last
// crossover has index n - 2, so 4 channels mark 0 to 2 and a single channel gives -1 and no
// markers.
void THX910Bin::LinkChartChannels() {
  FittingState& s = State();
  const int n = calls::NumChannels(Product().Get());
  s.ChannelCurveLast().at(Side) = n - 2;
  if (hx_.channelCurve) {
    // Markers are cleared in both layouts first so that none stays from a larger count. Only
    // layout 0 gets them back.
    for (int layout = 0; layout < 2; ++layout)
      for (int k = 0; k < 15; ++k) hx_.channelCurve(layout, Side, k, false);
    // The markers of the crossovers in use.
    for (int k = 0; k <= n - 2 && k < 15; ++k) hx_.channelCurve(0, Side, k, true);
  }
  Host().SetChannelCount(Side, NumChannels);
}

// Applies a channel count picked in the selector, where index 0 means one channel. The count goes
// into the session image and the scratch record first. The crossover tags are then renewed before
// the sliders are bound and laid out, and the controls are loaded last, onto the finished layout.
void THX910Bin::lu_ChansChange(int index) {
  FittingState& s = State();
  NumChannels = index + 1;
  s.SessionImage.DeviceCodes.at(Side)[4] = static_cast<uint16_t>(NumChannels);
  s.ScratchRecords.at(Side)[23] = static_cast<uint8_t>(NumChannels);
  // The record goes out only when the side's state is 2. Otherwise the change stays in the
  // session.
  if (s.SideState.at(Side) == 2 && hx_.writeScratch) hx_.writeScratch(Side);
  LaidOut = false;
  BindCrossoverSlots();
  BindSliders();
  LayoutChannels();
  LinkChartChannels();
  LoadControls(true);
}

// ---------------------------------------------------------------- wizard

void THX910Bin::RefreshWizardGrids() {
  // Without the data module there are no tables to show, and the grids stay as they are.
  if (!hx_.dm) return;
  if (!catModel_) {
    catModel_ = new WizardGridModel(this);
    itmModel_ = new WizardGridModel(this);
    grd_cat_->setModel(catModel_);
    grd_itm_->setModel(itmModel_);
    // setModel gives a view a new selection model, so the connections have to follow it. The
    // models are created once, which keeps later refreshes from connecting twice.
    for (QTableView* grid : {grd_cat_, grd_itm_})
      connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
              [this, grid](const QModelIndex& current) {
                // The current row is invalid when a grid has no selection, and row changes made
                // while the controls are loading are not the user's choice.
                if (!current.isValid() || State().UpdatingControls) return;
                Guarded([&] {
                  auto& table = hx_.dm->Table(grid == grd_cat_ ? "fitwizcat_" : "fwitem_");
                  // Grid rows count from 0 and table records from 1, so row 0 moves to record 1.
                  // The table must move before the row handler runs, because that handler reads
                  // the current record.
                  table.MoveTo(current.row() + 1);
                  if (grid == grd_cat_)
                    grd_catRowChanged();
                  else
                    grd_itmRowChanged();
                });
              });
  }
  catModel_->Refresh(&hx_.dm->Table("fitwizcat_"));
  itmModel_->Refresh(&hx_.dm->Table("fwitem_"));
}

namespace {
bool HasRows(store::Tdm& dm, const char* table) { return dm.Table(table).RecordCount() > 0; }
}  // namespace

// Narrows the item table to the chosen category and passes the change down: grd_itmRowChanged
// filters the details of the first item. With no items, only the wizard parameters are filtered.
void THX910Bin::grd_catRowChanged() {
  checkside();
  if (!hx_.dm) return;
  FittingState& s = State();
  const auto code = hx_.dm->Table("fitwizcat_").Get("Code").AsInt();
  auto& items = hx_.dm->Table("fwitem_");
  items.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;CatCode");
  // The range values follow the order of the index fields named just above: company, language,
  // category.
  items.SetRange({s.CompanyIdNo, hx_.langIdNo, code});
  items.First();
  itmModel_->Refresh(&items);
  grd_itm_->setVisible(items.RecordCount() > 0);
  // isHidden tells only whether the grid itself was hidden. isVisible would also be false while
  // the wizard's page is not in front, and the items would then be skipped.
  if (!grd_itm_->isHidden())
    grd_itmRowChanged();
  else if (hx_.filterWizardParams)
    hx_.filterWizardParams();
  // Apply makes sense only if the filters leave a parameter or a target row, so this check comes
  // after them.
  Control<QWidget>("btn_apply")->setEnabled(HasRows(*hx_.dm, "fwqelparams_") || HasRows(*hx_.dm, "fwtargmod_"));
}

void THX910Bin::grd_itmRowChanged() {
  checkside();
  if (!hx_.dm) return;
  FittingState& s = State();
  const auto cat = hx_.dm->Table("fitwizcat_").Get("Code").AsInt();
  const auto item = hx_.dm->Table("fwitem_").Get("ItemCode").AsInt();
  auto& details = hx_.dm->Table("fwitmdetail_");
  details.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;catcode;itemcode");
  // Category and item are both part of the range, so the details shown belong to the current
  // record of each table.
  details.SetRange({s.CompanyIdNo, hx_.langIdNo, cat, item});
  details.First();
  if (hx_.filterWizardParams) hx_.filterWizardParams();
  Control<QWidget>("btn_apply")->setEnabled(HasRows(*hx_.dm, "fwqelparams_") || HasRows(*hx_.dm, "fwtargmod_"));
}

void THX910Bin::btn_applyClick() {
  checkside();
  do_apply();
  Control<QWidget>("btn_undo")->setEnabled(hx_.topUndoEnabled && hx_.topUndoEnabled(Side));
}

// Applies the chosen wizard entry to the current side, then once more to the other side if the
// sides are linked. The second pass is a call to itself on the same panel with CurrentSide
// switched. LinkedApplyInProgress keeps that pass from repeating the message or linking again.
void THX910Bin::do_apply() {
  FittingState& s = State();
  if (!s.LinkedApplyInProgress && hx_.dm && Engine().showMessage) {
    auto& details = hx_.dm->Table("fwitmdetail_");
    Engine().showMessage(details.IsEmpty() ? std::string() : details.Get("Name").AsString());
  }
  if (hx_.applyWizardTargets) hx_.applyWizardTargets();
  if (Engine().pushUndoStep) Engine().pushUndoStep();
  // The side is kept before CurrentSide is switched below, because it is needed again to restore
  // it.
  const int side = s.CurrentSide;
  if (hx_.transferSessionParams) hx_.transferSessionParams(side, s.CurrentMemory.at(side));
  // The panel of the side the entry went to shows it.
  THX910Bin* shown = side == Side ? this : Other();
  if (shown) shown->LoadControls(true);
  if (!s.LinkedApplyInProgress && Control<QCheckBox>("cb_linksides")->isChecked()) {
    s.LinkedApplyInProgress = true;
    s.CurrentSide = static_cast<uint8_t>(FittingState::OtherSide[side]);
    struct Back {
      FittingState& s;
      int side;
      // The destructor puts back the side and the flag even if the second pass throws. Otherwise
      // later actions would go to the wrong side.
      ~Back() {
        s.CurrentSide = static_cast<uint8_t>(side);
        s.LinkedApplyInProgress = false;
      }
    } back{s, side};
    do_apply();
  }
}

void THX910Bin::btn_undoClick() {
  if (hx_.topUndoClick) hx_.topUndoClick(Side);
  Control<QWidget>("btn_undo")->setEnabled(hx_.topUndoEnabled && hx_.topUndoEnabled(Side));
}

void THX910Bin::cb_linksidesClick() {
  FittingState& s = State();
  if (s.UpdatingControls) return;
  // Switching the other panel's page sends a change signal. The flag makes handlers that test it
  // treat this as loading, not as a user's action.
  s.UpdatingControls = true;
  if (THX910Bin* other = Other()) {
    other->pg_ctrl->setCurrentWidget(other->Control<QWidget>("tbs_fitwiz"));
    other->Control<QCheckBox>("cb_linksides")->setChecked(Control<QCheckBox>("cb_linksides")->isChecked());
  }
  s.UpdatingControls = false;
}

}  // namespace fitting::panels
