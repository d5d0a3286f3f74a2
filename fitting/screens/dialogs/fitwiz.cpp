/*
 * Offers a tree of categories, items and details from the data tables and fits the current side to
 * the chosen entry. FormShow ties each leaf to a TNodeData; tv_Click uses it to narrow the
 * parameter table and to decide whether the entry can be applied. btn_applyClick then builds
 * temporary targets and hands them to the screen's fit. FormCreate notes the undo positions and
 * working parameters before anything changes, and btn_cancelClick goes back to them. Ranges stay
 * on a table until replaced or cancelled, so FilterEntryParams has to run just before its rows are
 * used.
 */
#include "dialogs/fitwiz.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "audiogram_chart.h"
#include "fitting/fitting_frm.h"
#include "fitting/top_panel.h"
#include "mainwindow/mainfrm.h"
#include "texts/translate_form.h"
#include "wizard_tables.h"

namespace fitting::screens {

namespace {

// Holds an index into data_ rather than a pointer, so growth of the vector cannot leave an item
// pointing at freed memory.
constexpr int kDataRole = Qt::UserRole + 1;

QPushButton* Button(QWidget* parent, const char* name, int tag) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setProperty("tag", tag);
  return b;
}

int Int(store::Dataset& ds, std::string_view field) { return static_cast<int>(ds.Get(field).AsInt()); }

// Paints the tree's rows through the wizard's own drawing step.
class RowPainter final : public QStyledItemDelegate {
 public:
  // The tree is the parent and deletes the painter, as setItemDelegate takes no ownership. It
  // follows that tv_ must exist before the painter is made.
  RowPainter(Tfitwiz& wizard) : QStyledItemDelegate(wizard.tv_), wizard_(wizard) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The option arrives const, so the colour change goes into a copy.
    QStyleOptionViewItem o = option;
    wizard_.tv_CustomDrawItem(o);
    QStyledItemDelegate::paint(painter, o, index);
  }

 private:
  Tfitwiz& wizard_;
};

}  // namespace

// Builds the controls by hand and runs FormCreate last, since translation and skin work on
// finished widgets. The tree stays empty until the window shows.
Tfitwiz::Tfitwiz(TFittingFrm& screen, QWidget* owner) : QDialog(owner), screen_(screen), s_(screen.State()) {
  setObjectName("fitwiz");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  resize(420, 460);
  lbl_top = new QLabel(this);
  lbl_top->setObjectName("lbl_top");
  tv_ = new QTreeWidget(this);
  tv_->setObjectName("tv_");
  tv_->setHeaderHidden(true);
  tv_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tv_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tv_->setItemDelegate(new RowPainter(*this));
  btn_expand = Button(this, "btn_expand", 18);
  btn_collapse = Button(this, "btn_collapse", 19);
  btn_apply = Button(this, "btn_apply", 188);
  btn_undo = Button(this, "btn_undo", 205);
  btn_cancel = Button(this, "btn_cancel", 191);
  btn_close = Button(this, "btn_close", 199);
  btn_apply->setEnabled(false);
  btn_undo->setEnabled(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbl_top);
  layout->addWidget(tv_);
  auto* row1 = new QHBoxLayout;
  row1->addWidget(btn_expand);
  row1->addWidget(btn_collapse);
  row1->addStretch();
  auto* row2 = new QHBoxLayout;
  for (auto* b : {btn_apply, btn_undo, btn_cancel, btn_close}) row2->addWidget(b);
  layout->addLayout(row1);
  layout->addLayout(row2);
  connect(tv_, &QTreeWidget::itemClicked, this, [this] { tv_Click(); });
  // Follows the keyboard as well, while itemClicked also covers a click on the row that is already
  // current.
  connect(tv_, &QTreeWidget::currentItemChanged, this, [this] { tv_Click(); });
  connect(tv_, &QTreeWidget::itemDoubleClicked, this, [this] {
    // btn_applyClick checks only that the item has data, so the button's state is tested here to
    // keep a double click from applying an entry without rows.
    if (btn_apply->isEnabled()) btn_applyClick();
  });
  connect(btn_apply, &QPushButton::clicked, this, [this] { btn_applyClick(); });
  connect(btn_undo, &QPushButton::clicked, this, [this] { btn_undoClick(); });
  connect(btn_cancel, &QPushButton::clicked, this, [this] { btn_cancelClick(); });
  connect(btn_close, &QPushButton::clicked, this, [this] { btn_closeClick(); });
  connect(btn_expand, &QPushButton::clicked, this, [this] { btn_expandClick(); });
  connect(btn_collapse, &QPushButton::clicked, this, [this] { btn_collapseClick(); });
  FormCreate();
}

// Looks in the view set that was active at the start, not the present one, so positions taken at
// different times can be compared. Gives -1 without an undo store or with a memory out of range.
int Tfitwiz::CurrentUndoPosition(int side) const {
  FittingHost& m = screen_.Main();
  const int memory = s_.CurrentMemory[side];
  if (!m.Undo || memory < 0 || memory >= kMemories) return -1;
  return m.Undo->UndoPos(side, memory, StartViewSet2[side] ? 1 : 0);
}

void Tfitwiz::FormCreate() {
  FittingHost& m = screen_.Main();
  // The remainder keeps the index inside the arrays when CurrentSide is kSides or more.
  const int s = s_.CurrentSide % kSides;
  // Pushed before the positions are read below, so the values at opening have their own step to
  // return to.
  if (m.Undo) m.Undo->PushUndoStep();
  texts::TranslateForm(m.Texts(), this, {screen_.Feature(85), s_.ProductFormCode[s]});
  lbl_top->setText(QString::fromStdString(m.Texts().GetLabelText(s == 0 ? 203 : 204)));
  setWindowTitle(QString::fromStdString(m.Texts().GetLabelText(198)));
  screen_.ApplySideSkin(this, s);
  for (int i = 0; i < kSides; ++i) {
    // Must be set before CurrentUndoPosition, which reads it to choose the view set.
    StartViewSet2[i] = s_.ViewSet2Active[i];
    StartUndoPosition[i] = CurrentUndoPosition(i);
  }
  // Saves this one memory only, so the side and memory must still be the current ones when
  // btn_cancelClick reads it back.
  WizardSavedParams[s][s_.CurrentMemory[s]] = s_.WorkParams[s][s_.CurrentMemory[s]];
}

void Tfitwiz::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// Runs at every show and rebuilds the tree and data_ together, since the items hold indexes into
// data_. If one of the three tables is not active the tree stays empty.
void Tfitwiz::FormShow() {
  FittingHost& m = screen_.Main();
  tv_->clear();
  data_.clear();
  data_.reserve(1024);
  auto& cats = m.dm().Table("fitwizcat_");
  auto& items = m.dm().Table("fwitem_");
  auto& details = m.dm().Table("fwitmdetail_");
  if (!cats.Active() || !items.Active() || !details.Active()) return;
  auto leaf = [&](QTreeWidgetItem* node, TNodeData d) {
    data_.push_back(d);
    node->setData(0, kDataRole, static_cast<int>(data_.size() - 1));
  };
  // Gathered first: the three tables share no cursor.
  struct Row {
    int code;
    std::string name;
  };
  std::vector<Row> catRows;
  cats.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;code");
  // Two values for a three-field index select every category of this company and language.
  cats.SetRange({s_.CompanyIdNo, m.LangIdNo});
  for (cats.First(); !cats.Eof(); cats.Next()) catRows.push_back({Int(cats, "Code"), cats.Get("Name").AsString()});
  cats.CancelRange();
  items.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;catcode;itemcode");
  details.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;catcode;itemcode;detailcode");
  for (const Row& cat : catRows) {
    auto* top = new QTreeWidgetItem(tv_, {QString::fromStdString(cat.name)});
    std::vector<Row> itemRows;
    items.SetRange({s_.CompanyIdNo, m.LangIdNo, cat.code});
    for (items.First(); !items.Eof(); items.Next())
      itemRows.push_back({Int(items, "ItemCode"), items.Get("Name").AsString()});
    items.CancelRange();
    // A category without items can be chosen itself. The -1 stands for the levels it lacks and is
    // used as a key value later, so the tables must carry -1 there too.
    if (itemRows.empty()) leaf(top, {cat.code, -1, -1});
    for (const Row& item : itemRows) {
      auto* child = new QTreeWidgetItem(top, {QString::fromStdString(item.name)});
      details.SetRange({s_.CompanyIdNo, m.LangIdNo, cat.code, item.code});
      bool any = false;
      for (details.First(); !details.Eof(); details.Next()) {
        any = true;
        auto* grandchild = new QTreeWidgetItem(child, {QString::fromStdString(details.Get("Name").AsString())});
        leaf(grandchild, {cat.code, item.code, Int(details, "detailcode")});
      }
      details.CancelRange();
      // An item without details becomes the leaf; with details only these carry data, and the item
      // is just a branch.
      if (!any) leaf(child, {cat.code, item.code, -1});
    }
  }
  tv_->setFocus();
}

// Gives null for no item and for a branch. The pointer leads into data_ and is valid until
// FormShow fills it again.
const TNodeData* Tfitwiz::DataOf(const QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  const QVariant v = item->data(0, kDataRole);
  if (!v.isValid()) return nullptr;
  const int i = v.toInt();
  return i >= 0 && i < static_cast<int>(data_.size()) ? &data_[i] : nullptr;
}

bool Tfitwiz::SelectEntry(int cat, int item, int detail) {
  for (QTreeWidgetItemIterator it(tv_); *it; ++it)
    if (const TNodeData* d = DataOf(*it); d && d->cat == cat && d->item == item && d->detail == detail) {
      tv_->setCurrentItem(*it);
      // setCurrentItem signals only when the current item changes; this call covers an entry that
      // was current before.
      tv_Click();
      return true;
    }
  return false;
}

// Leaves the range in force for HasRows and the fit, with the last field open so that every
// parameter of the entry for this form code is included. On a branch the former range stays.
void Tfitwiz::FilterEntryParams() {
  const TNodeData* d = DataOf(tv_->currentItem());
  if (!d) return;
  auto& params = screen_.Main().dm().Table("fwqelparams_");
  params.SetIndexFieldNames("COMPANYIDNO;catcode;itemcode;detailcode;circcode;paramindex");
  params.SetRange({s_.CompanyIdNo, d->cat, d->item, d->detail, s_.ProductFormCode[s_.CurrentSide % kSides]});
  params.First();
}

// Expects FilterEntryParams to have run for the same entry, as it only asks whether the narrowed
// parameter table is empty. Failing that, target changes with codes from 40 to 90 are enough.
bool Tfitwiz::HasRows(const TNodeData& d) {
  auto& params = screen_.Main().dm().Table("fwqelparams_");
  if (params.Active() && !params.IsEmpty()) return true;
  auto& mods = screen_.Main().dm().Table("fwtargmod_");
  if (!mods.Active()) return false;
  mods.SetIndexFieldNames("COMPANYIDNO;catcode;itemcode;detailcode;targetcode");
  mods.SetRange({s_.CompanyIdNo, d.cat, d.item, d.detail, 40}, {s_.CompanyIdNo, d.cat, d.item, d.detail, 90});
  const bool any = !mods.IsEmpty();
  mods.CancelRange();
  return any;
}

void Tfitwiz::tv_Click() {
  const TNodeData* d = DataOf(tv_->currentItem());
  if (!d) {
    btn_apply->setEnabled(false);
    return;
  }
  FilterEntryParams();
  btn_apply->setEnabled(HasRows(*d));
}

// Works on the side's real targets and puts the saved ones back after the fit, so the entry's
// changes last only as long as the fit needs them.
void Tfitwiz::btn_applyClick() {
  const TNodeData* d = DataOf(tv_->currentItem());
  if (!d) return;
  FittingHost& m = screen_.Main();
  const int s = s_.CurrentSide % kSides;
  const TargetRows saved = s_.Targets[s];
  auto& targets = s_.Targets[s];
  // The targets start from the response the side gives now, read at the
  // exact x the engine drew each target frequency at.
  const bool form253 = s_.ProductFormCode[s] == 253;
  for (int r = 0; r < 3; ++r) {
    const auto curve = screen_.TargetCurve(s, r);
    // Without a curve this row keeps its stored targets, and so does a frequency for which no
    // point matches.
    if (curve.empty()) continue;
    for (int j = 0; j < kFrequencyCount; ++j) {
      const double x = FreqToOctave(form253 ? wizard::Form253Frequencies[j] : AudiometricFrequencies[j]);
      for (const auto& p : curve)
        if (p.x == x) {
          targets[r][j] = p.y;
          break;
        }
    }
  }
  auto& mods = m.dm().Table("fwtargmod_");
  mods.SetIndexFieldNames("COMPANYIDNO;catcode;itemcode;detailcode;targetcode");
  mods.SetRange({s_.CompanyIdNo, d->cat, d->item, d->detail, 40}, {s_.CompanyIdNo, d->cat, d->item, d->detail, 90});
  auto& fit = screen_.Autofitter();
  // Goes on again only if some change is not zero; an entry with parameters alone is fitted with
  // it off.
  fit.AutofitActive = false;
  std::array<bool, 3> seen{};
  for (mods.First(); !mods.Eof(); mods.Next()) {
    const int code = Int(mods, "targetcode");
    const int level = code == 40 ? 0 : code == 65 ? 1 : code == 90 ? 2 : -1;
    // The range also lets in codes between the three levels, such as 50, which are skipped here.
    // Of several rows for one level only the first counts, so its changes are not added twice.
    if (level < 0 || seen[level]) continue;
    seen[level] = true;
    for (int f = 0; f < kFrequencyCount; ++f) {
      // The fields c0, c1 and so on follow the frequency index.
      const double add = mods.Get("c" + std::to_string(f)).AsFloat();
      targets[level][f] += add;
      if (add != 0) fit.AutofitActive = true;
    }
  }
  mods.CancelRange();
  // Puts the parameter table back on this entry's first row right before the fit.
  FilterEntryParams();
  screen_.FitToTargets(true);
  s_.Targets[s] = saved;
  // A push that leaves the position where it was is taken as a fit that changed nothing, and apply
  // is switched off. Form 253 skips this test and keeps apply enabled.
  bool unchanged = false;
  if (!form253 && m.Undo) {
    const int before = CurrentUndoPosition(s);
    m.Undo->PushUndoStep();
    unchanged = CurrentUndoPosition(s) == before;
  }
  btn_undo->setEnabled(true);
  btn_apply->setEnabled(!unchanged);
}

void Tfitwiz::btn_undoClick() {
  screen_.UndoRedo();
  btn_apply->setEnabled(DataOf(tv_->currentItem()) != nullptr);
  const int s = s_.CurrentSide % kSides;
  // Undo goes back no further than the opening: with a start position of 3 the button is on at 4
  // and off at 3.
  btn_undo->setEnabled(StartUndoPosition[s] < CurrentUndoPosition(s));
}

// Restores from the inside out: working parameters, session, panel, undo position and finally the
// device.
void Tfitwiz::btn_cancelClick() {
  FittingHost& m = screen_.Main();
  const int s = s_.CurrentSide % kSides;
  const int memory = s_.CurrentMemory[s];
  s_.WorkParams[s][memory] = WizardSavedParams[s][memory];
  if (IsChipFormCode(s_.ProductFormCode[s])) {
    m.Link->TransferSessionParams(s, memory, true, true);
    // Loaded after the transfer, so the controls show the restored values. The chip's own panel is
    // preferred while it is visible.
    if (s_.CtrlPanels[s] && screen_.ChipWidgets[s] && screen_.ChipWidgets[s]->isVisible())
      s_.CtrlPanels[s]->LoadControls();
    else if (s_.HX910Panels[s])
      s_.HX910Panels[s]->LoadControls(true);
  }
  if (m.Undo) m.Undo->SetUndoPos(s, memory, StartViewSet2[s] ? 1 : 0, StartUndoPosition[s]);
  screen_.UpdateUndoButton();
  // Only a side in state 2 is written to; for the others the restored values stay in the program.
  if (s_.SideState[s] == 2) {
    // The screen keeps the values it went back to when the device refuses them.
    try {
      screen_.Device.programMemory(0, s, memory, true);
    } catch (...) {
    }
  }
  reject();
  QApplication::processEvents();
}

void Tfitwiz::tv_CustomDrawItem(QStyleOptionViewItem& option) const {
  if (!(option.state & QStyle::State_Selected)) return;
  const QColor fill = FromTColor(static_cast<uint32_t>(screen_.Main().SideFillColors[s_.CurrentSide % kSides]));
  // Both groups are set so that the selected row keeps the side's colour when the tree loses the
  // focus.
  for (auto group : {QPalette::Active, QPalette::Inactive}) option.palette.setColor(group, QPalette::Highlight, fill);
}

void Tfitwiz::btn_expandClick() { tv_->expandAll(); }

void Tfitwiz::btn_collapseClick() {
  tv_->collapseAll();
  btn_apply->setEnabled(DataOf(tv_->currentItem()) != nullptr);
}

}  // namespace fitting::screens
