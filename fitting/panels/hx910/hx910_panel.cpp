/*
 * Takes one side's panel from creation to loaded controls. The constructor builds the layout, sets
 * the start pages and connects the handlers; the first FormShow reads the product, settles the ext
 * index mapping, binds sliders to parameters by tag and calls LoadControls, which copies product
 * values into the controls. Both sides' panels share one FittingState, where UpdatingControls
 * marks changes made by code and HX910Panels lets one panel find the other. Panel numbers are not
 * product positions: MapIndex translates integer parameter ids and ExtKey translates ext numbers
 * before a product list is indexed.
 */
#include "hx910_panel.h"

#include <QApplication>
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
#include <cmath>

#include "internal/hx910_tables.h"
#include "internal/wizard_grid_model.h"
#include "product_calls.h"
#include "store/data_module.h"
#include "value_texts.h"

namespace fitting::panels {

using namespace hx910;

namespace {

LONG ParamCount(IParameters* list) {
  LONG n = 0;
  Check(list->get_Count(&n));
  return n;
}

}  // namespace

// Tells which of the seven crossover sliders serve a given channel count. From one channel up, n
// channels use n - 1 slots: 4 channels give {2, 4, 6}. Counts outside 0 to 8 are clamped, so 12
// gives the full seven. The table is static, so the returned reference stays valid.
const std::vector<int>& CrossoverSlots(int channels) {
  static const std::array<std::vector<int>, 9> kSlots = {
      {{}, {}, {4}, {3, 5}, {2, 4, 6}, {2, 4, 5, 6}, {2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6, 7}}};
  return kSlots[static_cast<std::size_t>(std::clamp(channels, 0, 8))];
}

// The order is binding: FormCreate finds controls that BuildLayout made, and ConnectHandlers comes
// last so that the page changes in FormCreate do not reach handlers not yet connected.
THX910Bin::THX910Bin(FittingState& state, PanelHost& host, PanelEngine engine, HX910Engine hx, QWidget* parent)
    : PanelBase(state, host, std::move(engine), parent), hx_(std::move(hx)) {
  setWindowTitle("HX910Bin");
  resize(kWidth, kHeight);
  BuildLayout();
  FormCreate();
  ConnectHandlers();
}

// Clears this panel's entry in the shared state, since Other() would otherwise hand the opposite
// panel a dangling pointer.
THX910Bin::~THX910Bin() {
  FittingState& s = State();
  for (auto& panel : s.HX910Panels)
    if (panel == this) panel = nullptr;
}

// Sets the start state without touching the product, which is first read in FormShow. Started =
// false is what makes the first FormShow run in full.
void THX910Bin::FormCreate() {
  FittingState& s = State();
  s.CommonSettingsPending.at(s.CurrentSide) = false;
  s.ResizeLock() = true;
  Started = false;
  SelectedChannel = 1;
  pg_ctrl->setCurrentWidget(Control<QWidget>("tb_Initial"));
  Control<QTabWidget>("pg_IO")->setCurrentWidget(Control<QWidget>("tb_CR"));
  Control<QTabWidget>("pg_eq")->setCurrentWidget(Control<QWidget>("preEQs_"));
  Control<QTabWidget>("pg_tones")->setCurrentWidget(Control<QWidget>("tb_40"));
  ChannelButtons[0] = Control<QRadioButton>("rb_allch");
  for (int k = 1; k <= 8; ++k) ChannelButtons[k] = Control<QRadioButton>("rb_ch" + std::to_string(k));
  // The two arrays keep their own group orders.
  const GroupIndex boxOrder[] = {kSTH, kSR, kUTH, kLTH, kHLG, kLLG, kCR};
  const GroupIndex labelOrder[] = {kCR, kLTH, kUTH, kLLG, kHLG, kSR, kSTH};
  for (int row = 0; row < 7; ++row)
    for (int k = 1; k <= 8; ++k) {
      // The same row number means different groups in the two arrays: row 0 is kSTH for boxes but
      // kCR for labels. Code that pairs a box with its label must go through the group, not the
      // row.
      ChannelBoxes[row][k] = groupBoxes_[boxOrder[row]][k];
      ChannelLabels[row][k] =
          Control<QLabel>(QString("%1%2").arg(kGroups[labelOrder[row]].channelLabel).arg(k).toStdString());
    }
}

void THX910Bin::resizeEvent(QResizeEvent* event) {
  // The fitting screen sizes the panel; it does not scale itself.
  QWidget::resizeEvent(event);
}

// Without the callback a feature counts as absent.
bool THX910Bin::Feature(int feature) const { return hx_.sideHasFeature && hx_.sideHasFeature(Side, feature); }

// Gives null when the opposite side has no HX910 panel, so callers have to test the result.
THX910Bin* THX910Bin::Other() const {
  auto* other = State().HX910Panels.at(FittingState::OtherSide[Side]);
  return other ? dynamic_cast<THX910Bin*>(other) : nullptr;
}

// index is a position in the product's list, that is, the result of MapIndex and not a panel
// parameter id.
com::ComPtr<IParameter> THX910Bin::ParamAt(int index) const {
  return calls::Item(calls::IntParameters(Product().Get()).Get(), static_cast<LONG>(index));
}

// Reads the whole ext list in product order, so the result is indexed by product position, after
// ExtKey, and not by panel number.
std::vector<LONG> THX910Bin::ExtValues() const {
  const auto exts = calls::ExtParameters(Product().Get());
  std::vector<LONG> values(static_cast<std::size_t>(ParamCount(exts.Get())));
  for (std::size_t k = 0; k < values.size(); ++k)
    values[k] = calls::ValueOf(calls::Item(exts.Get(), static_cast<LONG>(k)).Get());
  return values;
}

// Has to run before an ext value is changed. Repeated calls keep the first snapshot, so it holds
// the values from before a series of changes until extStored_ is emptied.
void THX910Bin::NoteExtChange() {
  if (!extStored_) extStored_ = ExtValues();
}

// Translates a panel ext number into a product list position. With the map off the number comes
// back unchanged, even if negative; with it on, a number outside the map gives -1. Neither case
// checks the product's list length, so callers compare the result with the ext count. The map read
// here is the copy that FormShow puts into the state.
int THX910Bin::ExtKey(int n) const {
  if (!State().ExtIndexMapOn.at(Side)) return n;
  return n >= 0 && n < static_cast<int>(kExtIndexMap.size()) ? State().ExtIndexMap()[static_cast<std::size_t>(n)] : -1;
}

namespace {
// A key or position outside the table gives an empty text instead of an exception, so a parameter
// without texts just blanks its label.
std::string TextIn(const ValueTextTable& table, int key, int position) {
  if (key < 0 || key >= static_cast<int>(table.size())) return {};
  const auto& texts = table[static_cast<std::size_t>(key)];
  return position >= 0 && position < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(position)]
                                                                    : std::string();
}
}  // namespace

// The key is the panel's parameter id, not the MapIndex result, because BindSliders builds the
// table under the slider's tag.
std::string THX910Bin::IntText(int paramId, int position) const {
  return TextIn(State().Texts.IntParamValueTexts.at(Side), paramId, position);
}
// For sliders n is the panel's ext number before ExtKey, the same key under which BindSliders
// builds their texts.
std::string THX910Bin::ExtTextOf(int n, int position) const {
  return TextIn(State().Texts.ExtParamValueTexts.at(Side), n, position);
}

void THX910Bin::SetLabel(QLabel* label, const std::string& text) {
  if (label) label->setText(QString::fromStdString(text));
}

// Looks among scroll bars first, so a scroll bar wins if a track has the same id. Null means that
// BindSliders registered no slider for it, for instance because the product does not map the id.
QAbstractSlider* THX910Bin::Registered(int paramId) const {
  if (auto at = ScrollBars.find(paramId); at != ScrollBars.end()) return at->second;
  if (auto at = TrackBars.find(paramId); at != TrackBars.end()) return at->second;
  return nullptr;
}

// Takes the tag without its minus sign and returns a final product position, so ExtKey must not be
// applied again. With the map on, five of the indices move up by two, such as 15 to 17 for tag 18;
// those for tags 19 and 38 stay at 5 and 4.
int THX910Bin::ExtIndexOfCheckBox(int tag) const {
  const bool mapped = State().ExtIndexMapOn.at(Side);
  switch (tag) {
    case 18: return mapped ? 17 : 15;
    case 19: return 5;
    case 35: return mapped ? 23 : 21;
    case 36: return mapped ? 15 : 13;
    case 37: return mapped ? 16 : 14;
    case 38: return 4;
    case 595: return mapped ? 21 : 19;
    default: return -1;
  }
}

// Makes this panel's side the current one and marks the fitting as modified. The mark is set even
// when the side was already current.
void THX910Bin::checkside() {
  FittingState& s = State();
  if (s.CurrentSide != Side) {
    Host().ClickSideButton(Side);
    // Without the main window's side button the side is set directly.
    if (s.CurrentSide != Side) s.CurrentSide = Side;
  }
  Host().SetModified(true);
}

THX910Bin* CreateHX910Panel(FittingState& state, int side, THX910Bin*& panel, PanelHost& host, PanelEngine engine,
                            HX910Engine hx) {
  int channels = 0;
  // The first callback checks the product and fills channels, which is used after CreatePanel
  // returns. It throws if the side has no product. The second callback moves engine and hx into
  // the panel, so it can be run once and no more.
  THX910Bin* made = CreatePanel(
      state, side, panel,
      [&] {
        const auto product = calls::ProductOf(state.SideProducts.at(side));
        if (!product) throw ToolkitError(E_POINTER, "No product on the side.");
        channels = calls::NumChannels(product.Get());
        // With 8 channels this stores 6.
        state.ChannelCurveLast().at(side) = calls::NumChannels(product.Get()) - 2;
      },
      [&] { return new THX910Bin(state, host, std::move(engine), std::move(hx)); });
  // One count per side, so that a panel never scans the other side's buttons.
  state.ChannelCount.at(side) = channels;
  // From here on Other() on the opposite panel can find this one; the destructor takes the entry
  // out again.
  state.HX910Panels.at(side) = made;
  return made;
}

// ---------------------------------------------------------------- start

void THX910Bin::FormShow() {
  FittingState& s = State();
  // The earlier flag is kept for the repeat show below, which must not clear a flag that an outer
  // operation has set.
  const bool wasUpdating = s.UpdatingControls;
  s.UpdatingControls = true;
  LaidOut = true;
  const auto product = Product();
  if (!product) throw ToolkitError(E_POINTER, "No product on the side.");
  // The number of ext parameters decides whether ext numbers are remapped. This has to be settled
  // before BindSliders, LoadControls or the slot check below calls ExtKey.
  s.ExtIndexMapOn.at(Side) = HX910ExtMapFits(ParamCount(calls::ExtParameters(product.Get()).Get()));
  NumChannels = calls::NumChannels(product.Get());
  Host().SetChannelCount(Side, NumChannels);
  pg_ctrl->setTabVisible(pg_ctrl->indexOf(Control<QWidget>("tbs_fitwiz")), s.FeatureSwitch(61));
  // ExtKey reads the map from the state, so the copy has to be in place before the first
  // translation.
  std::copy(kExtIndexMap.begin(), kExtIndexMap.end(), s.ExtIndexMap().begin());
  if (Started) {
    // A later show (Qt sends one whenever a parent is shown again) leaves the
    // handlers as they were.
    s.UpdatingControls = wasUpdating;
    return;
  }
  Started = true;
  s.EqBandDrag().at(Side) = true;
  TranslateTexts();
  BindCrossoverSlots();
  BindSliders();
  auto* eqAll = Control<QAbstractSlider>("sld_EQALL");
  // The sliders that move a whole row take their range from its first slider, so these lines must
  // follow BindSliders, which sets that range from the product.
  if (EqSliders[1]) SetRange(s, eqAll, EqSliders[1]->minimum(), EqSliders[1]->maximum());
  for (int g = 0; g < kGroupCount; ++g)
    SetRange(s, Control<QAbstractSlider>(kGroups[g].all), groupSliders_[g][1]->minimum(),
             groupSliders_[g][1]->maximum());
  s.ChannelViewChoice.at(Side) = 1;
  auto& kept = s.ExtParamSlots.at(Side);
  kept.fill(-1);
  // An index the product lacks keeps its slot empty, so that no transfer reads past the product's list.
  const LONG extCount = ParamCount(calls::ExtParameters(product.Get()).Get());
  for (std::size_t i = 0; i < kMemoryExtIndices.size(); ++i) {
    // The translated k is used just for the test against the product's list; the slot keeps the
    // untranslated number, which LoadControls passes through ExtKey again. Slots left at -1 are
    // skipped there.
    const int k = ExtKey(kMemoryExtIndices[i]);
    kept[i] = static_cast<int8_t>(k >= 0 && k < extCount ? kMemoryExtIndices[i] : -1);
  }
  ExtCheckIds = kExtCheckIds;
  if (hx_.initSideParams) hx_.initSideParams(Side, 0);
  LayoutChannels();
  ApplyInputFeatures();
  // Indicator levels are read back just in side state 2. The memory number is clamped to the slots
  // available, and index 7 supplies the battery level.
  if (s.SideState.at(Side) == 2 && hx_.readIndicatorLevel) {
    const int memory = std::clamp<int>(s.CurrentMemory.at(Side), 0, kMemorySlots - 1);
    s.MemIndicatorLevels().at(Side).at(static_cast<std::size_t>(memory)) = hx_.readIndicatorLevel(Side, memory);
    BatteryLevel() = hx_.readIndicatorLevel(Side, 7);
  }
  s.InputParamIndex().at(Side) = MapIndex(kInputMode);
  // UpdatingControls is still set, so this call repaints the pages and returns before it would
  // switch the other side's tab.
  pg_ctrlChange();
  PanelBase::FormShow();  // the side's skin
  LoadControls(true);
  // Follows LoadControls, which may change the slider; the undo step below likewise starts from
  // the loaded values.
  AllPositions[kEqAllPosition] = eqAll->value();
  s.UpdatingControls = false;
  if (Engine().pushUndoStep) Engine().pushUndoStep();
  if (pg_ctrl->currentWidget()) pg_ctrl->currentWidget()->update();
  if (Engine().messageText)
    Control<QWidget>("cb_ExtVC")->setToolTip(QString::fromStdString(Engine().messageText(2040)));
  // The All box is checked on a side's first show, and on later panels for the side if
  // EqAllChecked is set. PanelShownOnce lives in the shared state, so it outlasts this panel.
  if (s.EqAllChecked.at(Side) || !s.PanelShownOnce.at(Side)) SetChecked(Control<QCheckBox>("cb_all"), true);
  s.PanelShownOnce.at(Side) = true;
}

// Walks the widget tree and binds sliders to the product by tag, setting range, texts and lookup
// maps. Tag 49 becomes parameter MapIndex(49) with label lbl49; tag -22 becomes ext number 22.
// LoadControls finds sliders through the maps filled here, so a slider not registered is not
// loaded.
void THX910Bin::BindSliders() {
  FittingState& s = State();
  const auto product = Product();
  const auto ints = calls::IntParameters(product.Get());
  const auto exts = calls::ExtParameters(product.Get());
  const LONG extCount = ParamCount(exts.Get());
  ValueTextContext context{s.CompanyIdNo, s.UserDecimalSeparator, Engine().labelText, Engine().plainMessage};
  // The inner lists are emptied before the resize, because resize keeps existing entries and would
  // leave texts of an earlier product.
  for (auto& table : s.Texts.IntParamValueTexts[Side]) table.clear();
  s.Texts.IntParamValueTexts.at(Side).resize(kPanelIntTextEntries);
  for (auto& table : s.Texts.ExtParamValueTexts[Side]) table.clear();
  s.Texts.ExtParamValueTexts.at(Side).resize(kPanelExtTextEntries);
  ValueLabels.clear();
  ExtValueLabels.clear();
  ScrollBars.clear();
  TrackBars.clear();
  ExtScrollBars.clear();
  ExtTrackBars.clear();
  // A control whose ext index the product lacks is a fault of the product's set-up: it ends the start.
  auto extParam = [&](int k, QObject* control) {
    if (k < 0 || k >= extCount)
      throw ToolkitError(E_INVALIDARG, "The product has no ext parameter " + std::to_string(k) + " for the control " +
                                           control->objectName().toStdString() + ".");
    return calls::Item(exts.Get(), static_cast<LONG>(k));
  };
  // A std::function, because the lambda has to call itself for nested widgets.
  std::function<void(QObject*)> walk = [&](QObject* parent) {
    for (QObject* child : parent->children()) {
      const int tag = TagOf(child);
      auto* scroll = qobject_cast<QScrollBar*>(child);
      auto* track = qobject_cast<QSlider*>(child);
      auto* box = qobject_cast<QCheckBox*>(child);
      if ((scroll || track) && tag >= 0) {
        // An id the product does not map is passed over quietly, unlike a missing ext parameter,
        // which throws.
        if (tag < kParamIdCount && MapIndex(tag) >= 0) {
          auto* slider = static_cast<QAbstractSlider*>(child);
          const int index = MapIndex(tag);
          if (auto* label = findChild<QLabel*>(QString("lbl%1").arg(tag))) ValueLabels[tag] = label;
          if (scroll) ScrollBars[tag] = scroll;
          if (track) TrackBars[tag] = track;
          const auto p = calls::Item(ints.Get(), static_cast<LONG>(index));
          SetRange(s, slider, calls::MinOf(p.Get()), calls::MaxOf(p.Get()));
          // Ids at or beyond the table size get a range but no texts, so IntText returns an empty
          // string for them.
          if (tag < kPanelIntTextEntries)
            BuildIntParamValueTexts(context, ints.Get(), s.ParamIndexMap.at(Side), s.Texts, Side, tag,
                                    slider->minimum(), index, slider->maximum());
        }
      } else if ((scroll || track) && tag <= -1 && tag >= -98) {
        const int n = -tag;
        const int k = ExtKey(n);
        auto* slider = static_cast<QAbstractSlider*>(child);
        // For tag -22 on a scroll bar the name sought is clbl22. A track without a label is
        // reported through Plain; a scroll bar without one just shows no text.
        QLabel* label = findChild<QLabel*>(QString(scroll ? "clbl%1" : "lbl%1").arg(n));
        if (track && !label) Plain("datag=" + std::to_string(n));
        if (label) ExtValueLabels[n] = label;
        if (scroll) ExtScrollBars[n] = scroll;
        if (track) ExtTrackBars[n] = track;
        const auto p = extParam(k, child);
        SetRange(s, slider, calls::MinOf(p.Get()), calls::MaxOf(p.Get()));
        // Texts are stored under the panel number n, while the product is read at position k.
        if (n < kPanelExtTextEntries)
          BuildExtParamValueTexts(context, exts.Get(), s.Texts, Side, n, slider->minimum(), k, slider->maximum());
      } else if (box && tag <= -1 && tag >= -98) {
        // A check box gets a two-entry list, so value 0 reads Off and value 1 reads On.
        const int g = ExtIndexOfCheckBox(-tag);
        if (g >= 0 && g < kPanelExtTextEntries)
          s.Texts.ExtParamValueTexts.at(Side).at(static_cast<std::size_t>(g)) = {"Off", "On"};
      }
      // The controls sit in pages, group boxes and inner tabs, so without the descent none of
      // those would be bound.
      if (child->isWidgetType()) walk(child);
    }
  };
  walk(this);
}

void THX910Bin::TranslateTexts() {
  FittingState& s = State();
  s.CurrentSide = Side;
  if (Engine().translateForm) Engine().translateForm(this);
  if (hx_.dm) {
    auto& cats = hx_.dm->Table("fitwizcat_");
    // The range values follow the order of the index fields, company first and language second, so
    // the index has to be chosen before the range is set.
    cats.SetIndexFieldNames("COMPANYIDNO;LANGIDNO");
    cats.SetRange({s.CompanyIdNo, hx_.langIdNo});
    cats.First();
    RefreshWizardGrids();
  }
  // Uses NumChannels, which FormShow fills before it calls this method.
  SetChannelHeadings(NumChannels);
}

void THX910Bin::HideHX910Tabs() {
  for (int i = 0; i < pg_ctrl->count(); ++i)
    if (pg_ctrl->isTabVisible(i)) pg_ctrl->setTabVisible(i, false);
}

void THX910Bin::ApplyInputFeatures() {
  FittingState& s = State();
  auto* omni = Control<QRadioButton>("rb_omni");
  auto* twoOmni = Control<QRadioButton>("rb_2Omni");
  omni->setVisible(Feature(1));
  // In side state 2 the stored value is kept instead of being replaced by the feature query.
  if (s.SideState.at(Side) != 2) s.SideHasFeature4.at(Side) = Feature(4);
  twoOmni->setVisible(Feature(18) && !Feature(1));
  twoOmni->setEnabled(Feature(18));
  // isHidden() tells whether the button itself was hidden. isVisible() would also be false while
  // its page is not on show, and the move into the place of rb_omni would then be missed.
  if (!twoOmni->isHidden() && omni->isHidden()) twoOmni->move(twoOmni->x(), omni->y());
  Control<QWidget>("rb_DAI")->setEnabled(Feature(7));
  s.DAIAvailable.at(Side) = Control<QWidget>("rb_DAI")->isEnabled();
  Control<QWidget>("rb_md")->setEnabled(Feature(8));
  Control<QWidget>("rb_adm")->setEnabled(Feature(3));
  auto* io = Control<QTabWidget>("pg_IO");
  // One parameter stands for a whole page: if the product does not map it, the page is hidden.
  // Nothing here shows a page again.
  for (auto [page, id] : {std::pair{"tb_xovers", 1}, {"tb_CR", 21}, {"LLG_", 13}, {"HLG_", 17}, {"UTh_", 9}})
    if (MapIndex(id) < 0) io->setTabVisible(io->indexOf(Control<QWidget>(page)), false);
  s.SideHasDT46.at(Side) = true;
  for (const char* name : {"btn_testmemtones", "btn_testbattones"}) {
    auto* button = Control<QWidget>(name);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, Host().SideColor(Side));
    button->setPalette(palette);
  }
}

void THX910Bin::pg_ctrlChange() {
  FittingState& s = State();
  for (const char* name : {"pg_eq", "pg_dyn", "pg_tones"})
    if (auto* tabs = Control<QTabWidget>(name); tabs->currentWidget()) tabs->currentWidget()->update();
  if (pg_ctrl->currentWidget()) pg_ctrl->currentWidget()->update();
  if (pg_ctrl->isTabVisible(pg_ctrl->indexOf(Control<QWidget>("tb_io"))))
    if (auto* io = Control<QTabWidget>("pg_IO"); io->currentWidget()) io->currentWidget()->update();
  // While code is moving controls, the method stops after the repaints.
  if (s.UpdatingControls) return;
  THX910Bin* other = Other();
  if (s.FeatureSwitch(63) && other && hx_.sameDeviceBothSides && hx_.sameDeviceBothSides()) {
    // The flag also stops recursion: both panels use the same state, so the other panel's
    // pg_ctrlChange repaints and returns at the test above instead of switching this panel back.
    s.UpdatingControls = true;
    if (other->pg_ctrl->currentIndex() != pg_ctrl->currentIndex())
      other->pg_ctrl->setCurrentIndex(pg_ctrl->currentIndex());
    other->pg_ctrlChange();
    s.UpdatingControls = false;
  }
  ApplyInputFeatures();
}

// ---------------------------------------------------------------- loading

void THX910Bin::LoadControls(bool) {
  FittingState& s = State();
  // Stays set until the values are in place, so that handlers can tell loading from a user's
  // change.
  s.UpdatingControls = true;
  const auto product = Product();
  if (!product) throw ToolkitError(E_POINTER, "No product on the side.");
  const int choice = s.ChannelViewChoice.at(Side);
  if (choice >= 0 && choice <= 8) SetChecked(ChannelButtons[static_cast<std::size_t>(choice)], true);
  const auto ints = calls::IntParameters(product.Get());
  // Callers test MapIndex(id) first, because -1 is not a valid list position.
  auto value = [&](int id) { return calls::ValueOf(calls::Item(ints.Get(), static_cast<LONG>(MapIndex(id))).Get()); };
  for (int i = 0; i <= 350; ++i) {
    if (MapIndex(i) < 0) continue;
    QAbstractSlider* slider = nullptr;
    // Scroll bars take precedence over tracks with the same id, and a track with id 0 is not
    // loaded.
    if (auto at = ScrollBars.find(i); at != ScrollBars.end())
      slider = at->second;
    else if (auto track = TrackBars.find(i); track != TrackBars.end() && i > 0)
      slider = track->second;
    if (!slider) continue;
    int id = i;
    // The channel-specific dynamics show the chosen channel.
    if (const int row = channels::DynamicsRow(i); row >= 0 && qobject_cast<QScrollBar*>(slider)) {
      // The slider keeps id i, but its value comes from the chosen channel's parameter. A
      // SelectedChannel of 0 is clamped to 1, so channel 1 is read.
      const int channel = std::clamp<int>(SelectedChannel, 1, 8);
      id = channels::kDynamics[static_cast<std::size_t>(row)][static_cast<std::size_t>(channel - 1)];
      if (MapIndex(id) < 0) continue;
    }
    const LONG v = value(id);
    // Flipped sliders mirror the value within their range: with 0 to 15, a value of 3 is shown at
    // position 12.
    const int position = ToBeFlipped(i) ? slider->maximum() + slider->minimum() - v : v;
    slider->setValue(position);
    // The text is taken from slider->value() because Qt clamps what setValue receives; label and
    // slider therefore agree even if the product's value is out of range.
    if (auto label = ValueLabels.find(i); label != ValueLabels.end())
      SetLabel(label->second, IntText(i, slider->value()));
  }
  auto checkFrom = [&](const char* name, int id) {
    // A parameter the product lacks leaves the box as it was, and a value other than 1 unchecks
    // it.
    if (MapIndex(id) >= 0) SetChecked(Control<QCheckBox>(name), value(id) == 1);
  };
  checkFrom("lc2ndord", 203);
  checkFrom("hc2ndord", 231);
  checkFrom("cb_fbc", 241);
  auto* fbc = Control<QCheckBox>("cb_fbc");
  auto* tc = Control<QRadioButton>("rb_tc");
  // Feedback canceller and rb_tc exclude each other: the checked one disables the other. rb_tc
  // also needs feature 4.
  fbc->setEnabled(!tc->isChecked());
  tc->setEnabled(!fbc->isChecked() && s.SideHasFeature4.at(Side));
  checkFrom("cb_AGCoMode", 236);
  Control<QWidget>("sld_EQALL")->setEnabled(Control<QCheckBox>("cb_all")->isChecked());

  if (MapIndex(kInputMode) >= 0) {
    const auto mode = calls::Item(ints.Get(), static_cast<LONG>(MapIndex(kInputMode)));
    const std::string text = TextListItem(mode.Get(), calls::ValueOf(mode.Get()));
    for (const InputButton& b : kInputButtons) {
      auto* rb = Control<QRadioButton>(b.name);
      // Each button by its own comparison: an unknown text leaves all unchecked.
      const bool on = text == b.mode;
      if (rb->isChecked() == on) continue;
      // Qt refuses to uncheck the checked button of an auto-exclusive group, so exclusivity is
      // lifted for the change. Without this an unknown mode would leave the old button checked.
      rb->setAutoExclusive(false);
      rb->setChecked(on);
      rb->setAutoExclusive(true);
      // A button's click follows its checking only: the enables are the checked one's.
      if (on) rb_inputClick(rb);
    }
  }
  // Comes after the clicks and before the memory rules below, because it sets enables again and
  // would undo those rules if it ran later.
  ApplyInputFeatures();

  const int memory = s.CurrentMemory.at(Side);
  const auto& info = s.SessionImage.SideDeviceInfo.at(Side);
  // The two flags disable different buttons: the first covers rb_omni and rb_iAmbit, the second
  // rb_2Omni, rb_tc and rb_mt. The rest are in both lists, and both rules can apply together.
  if (memory == 3 && info[1] == 1)
    for (const char* name :
         {"rb_omni", "rb_md", "rb_DAI", "rb_dir", "rb_adm", "rb_AutoADM", "rb_iAmbit", "rb_iAmbit1M"})
      Control<QWidget>(name)->setEnabled(false);
  if (memory == 3 && info[2] == 1)
    for (const char* name :
         {"rb_2Omni", "rb_tc", "rb_mt", "rb_md", "rb_DAI", "rb_dir", "rb_adm", "rb_AutoADM", "rb_iAmbit1M"})
      Control<QWidget>(name)->setEnabled(false);

  auto* memLevel = Control<QAbstractSlider>("sld_memlevel");
  const int level = s.MemIndicatorLevels().at(Side).at(static_cast<std::size_t>(std::clamp(memory, 0, 16)));
  // A level below 1 counts as not set and puts the slider at 20. Otherwise the scale is reversed:
  // with a maximum of 50, level 10 shows at 41.
  memLevel->setValue(level < 1 ? 20 : memLevel->maximum() - level + 1);
  // Called directly, since Qt sends no valueChanged when setValue leaves the position as it was.
  sld_memlevelChange();
  auto* batLevel = Control<QAbstractSlider>("sld_batlevel");
  const int battery = BatteryLevel();
  batLevel->setValue(battery < 1 ? 20 : batLevel->maximum() - battery + 1);
  sld_batlevelChange();

  const auto exts = calls::ExtParameters(product.Get());
  const LONG extCount = ParamCount(exts.Get());
  for (int slot = 0; slot < kExtSlots; ++slot) {
    const int d = s.MemoryExtIndex(Side, slot);
    // Skips empty slots, which hold -1, and also number 0.
    if (d <= 0) continue;
    const int k = ExtKey(d);
    if (k < 0 || k >= extCount) continue;
    const auto p = calls::Item(exts.Get(), static_cast<LONG>(k));
    LONG v = calls::ValueOf(p.Get());
    // Numbers outside ExtCheckIds belong to sliders. The maps are searched with the panel number
    // d, not with the product position k.
    if (std::find(ExtCheckIds.begin(), ExtCheckIds.end(), d) == ExtCheckIds.end()) {
      auto slider = ExtScrollBars.find(d);
      if (slider == ExtScrollBars.end()) continue;  // an index without a control
      slider->second->setValue(v);
      // Brings v into the product's range before the text lookup, so that the label matches the
      // position the slider can take.
      v = std::clamp<LONG>(v, calls::MinOf(p.Get()), calls::MaxOf(p.Get()));
      if (auto label = ExtValueLabels.find(d); label != ExtValueLabels.end()) SetLabel(label->second, ExtTextOf(d, v));
      continue;
    }
    // These are the numbers that apply with the map off, so they pick the right box on either kind
    // of product; the translation to k has already been used for reading the value.
    const char* name = d == 4    ? "cb_MemToneEnable"
                       : d == 5  ? "cb_ExtVC"
                       : d == 13 ? "cb_VCMoveTone"
                       : d == 14 ? "cb_VCLimitTone"
                       : d == 15 ? "cb_TrailogEnable"
                       : d == 19 ? "cb_LowBattMode"
                       : d == 21 ? "cb_StartupTone"
                                 : nullptr;
    if (name) SetChecked(Control<QCheckBox>(name), v == 1);
  }
  const bool device = s.SideState.at(s.CurrentSide) > 0;
  // Reading and clearing the log need both the checked box and a side state above 0. The state
  // tested is that of the current side.
  const bool log = Control<QCheckBox>("cb_TrailogEnable")->isChecked() && device;
  Control<QWidget>("btn_READTrailog")->setEnabled(log);
  Control<QWidget>("btn_CLEARTrailog")->setEnabled(log);
  s.VolumeRangeShown.at(Side) = Control<QCheckBox>("cb_ExtVC")->isChecked();
  Control<QWidget>("btn_testmemtones")->setEnabled(device);
  Control<QWidget>("btn_testbattones")->setEnabled(device);
  Control<QComboBox>("lu_Chans")->setCurrentIndex(NumChannels - 1);

  if (hx_.transferSessionParams) hx_.transferSessionParams(Side, s.CurrentMemory.at(Side));
  if (Engine().prepareResponseGraph) Engine().prepareResponseGraph(s.SingleSideLayout, Side);
  // Lowered before the last call, so SliderChange runs here with UpdatingControls off, unlike the
  // handler calls above.
  s.UpdatingControls = false;
  SliderChange(EqSliders[1]);
}

// Returns a reference into the session image, so FormShow's assignment is stored there directly.
// Entries 1 and 2 of the same array are the flags that LoadControls tests for memory 3.
int& THX910Bin::BatteryLevel() { return State().SessionImage.SideDeviceInfo.at(Side)[3]; }

}  // namespace fitting::panels
