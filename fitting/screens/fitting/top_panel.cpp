/*
 * Builds and drives the panel that one side of the fitting screen shows: a button row, a memory
 * list, a rule box and three chart pages. The constructor makes the widgets, CreateTopPanel then
 * calls FormCreate for series and axes and SetupSide for the side's texts and colours, and the
 * first show runs FormShow, which sets the axis ranges and fills the memory list. Side selects the
 * entries the panel reads and writes in the state it shares with the screen through s_. User
 * actions pass through click handlers that change this state or call the device and then have the
 * graphs redrawn. The shared flag UpdatingControls makes several of these handlers return at once
 * while code, not the user, changes a control.
 */
#include "fitting/top_panel.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "audiogram_chart.h"
#include "fitting/fitting_frm.h"
#include "fitting/internal/on_exit.h"
#include "mainwindow/mainfrm.h"
#include "product_calls.h"
#include "texts/translate_form.h"

namespace fitting::screens {

namespace {

constexpr int kResponseFrequencyTitle = 2250;  // "Frequency (kHz)"
constexpr int kMemoryItems = 7;                // six memories and the extra program
constexpr int kRuleWidth = 110;                // the rule box
constexpr int kRuleButtonWidth = 96;           // the button that may stand over its caption

QColor TColor(uint32_t c) { return FromTColor(c); }

// T needs a constructor that takes just the parent. A tag of 0 means no tag: the property is then
// not set at all, and reading it back as a number gives 0.
template <class T>
T* Make(QWidget* parent, const char* name, int tag = 0) {
  auto* w = new T(parent);
  w->setObjectName(name);
  if (tag != 0) w->setProperty("tag", tag);
  return w;
}

QToolButton* Button(QWidget* parent, const char* name, int tag, const char* text) {
  auto* b = Make<QToolButton>(parent, name, tag);
  b->setText(text);
  b->setAutoRaise(true);
  return b;
}

}  // namespace

TopChart::TopChart(TFTopBin& panel, QWidget* parent, const char* name) : QWidget(parent), panel_(panel) {
  setObjectName(name);
  // Without tracking, Qt sends move events only while a mouse button is held, so the panel's move
  // hook would not run when the pointer merely passes over the chart.
  setMouseTracking(true);
  setMinimumSize(120, 80);
}

// The hook draws last and gets the same rectangle as the chart, so whatever it adds lies on top of
// the curves and in the same coordinates.
void TopChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  chart_.paint(p, ChartRect());
  if (afterDraw) afterDraw(p, ChartRect());
}

// Repeats the drawing of paintEvent on an image of the widget's current size, so a change to one
// belongs in the other too. Child widgets laid on the chart, such as the legend and the radio
// buttons, are not part of the image.
QImage TopChart::Render() const {
  QImage image(size(), QImage::Format_RGB32);
  // A new QImage holds undefined pixels, so the background has to be filled before the chart is
  // painted.
  image.fill(Qt::white);
  QPainter p(&image);
  chart_.paint(p, ChartRect());
  if (afterDraw) afterDraw(p, ChartRect());
  return image;
}

// The mouse events are passed on to hooks. Each hook is tested first because calling an empty one
// would throw, and BuildControls gives mouse hooks to the response chart alone.
void TopChart::mousePressEvent(QMouseEvent* e) {
  if (mouseDown) mouseDown(e);
}
void TopChart::mouseMoveEvent(QMouseEvent* e) {
  if (mouseMove) mouseMove(e);
}
void TopChart::mouseReleaseEvent(QMouseEvent* e) {
  if (mouseUp) mouseUp(e);
}
void TopChart::leaveEvent(QEvent*) {
  if (mouseLeave) mouseLeave();
}
// The charts neither scroll nor zoom.
void TopChart::wheelEvent(QWheelEvent* e) { e->accept(); }
// The controls lying on a chart are in no layout, so this hook is what lets the panel move them
// when the chart changes size.
void TopChart::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (resized) resized();
}

LegendShape::LegendShape(QWidget* parent, const char* name) : QWidget(parent) {
  setObjectName(name);
  // PlaceLegend takes the size of one swatch as the size of them all, so every swatch has to keep
  // this size.
  resize(12, 8);
}

void LegendShape::SetColors(const QColor& penColor, const QColor& brushColor) {
  pen = penColor;
  brush = brushColor;
  update();
}

void LegendShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(pen);
  p.setBrush(brush);
  // A one pixel outline reaches one pixel past the rectangle's width and height. At 12 by 8 the
  // rectangle is cut to 11 by 7, which keeps the right and bottom lines inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Leaves the charts without series and the captions untranslated. The panel is ready for use once
// FormCreate and SetupSide have run, in that order.
TFTopBin::TFTopBin(TFittingFrm& screen, QWidget* parent) : QWidget(parent), screen_(screen), s_(screen.State()) {
  setObjectName("FTopBin");
  resize(kDesignWidth, kDesignHeight);
  BuildControls();
}

bool TFTopBin::Feature(int n) const { return screen_.Feature(n); }

void TFTopBin::BuildControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* sPanel1 = Make<QWidget>(this, "sPanel1");
  outer->addWidget(sPanel1);
  auto* rows = new QVBoxLayout(sPanel1);
  rows->setContentsMargins(4, 2, 4, 2);
  rows->setSpacing(2);
  lbl_side = Make<QLabel>(sPanel1, "lbl_side");
  lbl_prod = Make<QLabel>(sPanel1, "lbl_prod");
  lbl_sim = Make<QLabel>(sPanel1, "lbl_sim", 482);
  auto* header = new QHBoxLayout;
  header->addWidget(lbl_side);
  header->addWidget(lbl_prod, 1);
  header->addWidget(lbl_sim);
  rows->addLayout(header);

  img_burnInd = Button(sPanel1, "img_burnInd", 0, "");
  img_burnInd->setEnabled(false);
  btn_viewset1 = Button(sPanel1, "btn_viewset1", -27, "A");
  btn_viewset2 = Button(sPanel1, "btn_viewset2", -28, "B");
  btn_read = Button(sPanel1, "btn_read", -16, "Read");
  btn_autofit = Button(sPanel1, "btn_autofit", -17, "Fit");
  btn_wizard = Button(sPanel1, "btn_wizard", -18, "Wizard");
  btn_write = Button(sPanel1, "btn_write", -20, "Burn");
  btn_undo = Button(sPanel1, "btn_undo", -19, "Undo");
  btn_undo->setEnabled(false);
  btn_redo = Button(sPanel1, "btn_redo", -23, "Redo");
  btn_mute = Button(sPanel1, "btn_mute", -21, "Mute");
  btn_mute->hide();
  btn_mute->setEnabled(false);
  btn_memmanage = Button(sPanel1, "btn_memmanage", -176, "");
  btn_memmanage->hide();
  btn_JXQ = Button(sPanel1, "btn_JXQ", 0, "");
  btn_JXQ->hide();
  lbl_Memory = Make<QLabel>(sPanel1, "lbl_Memory", 166);
  lbl_autofitto = Make<QLabel>(sPanel1, "lbl_autofitto", 171);
  lbl_autofit2 = Make<QLabel>(sPanel1, "lbl_autofit2");
  lu_autofitto = Make<QComboBox>(sPanel1, "lu_autofitto");
  lu_autofitto->setMinimumWidth(kRuleWidth);
  btn_af2 = Make<QPushButton>(sPanel1, "btn_af2", 171);
  // A layout leaves a hidden widget's size alone, so while this button is hidden it stays 96 wide.
  // PlaceSerialBox derives the serial box's width from it: 96 - 6 = 90.
  btn_af2->resize(kRuleButtonWidth, 22);
  btn_af2->hide();
  auto* buttons = new QHBoxLayout;
  for (QWidget* b : std::initializer_list<QWidget*>{img_burnInd, btn_viewset1, btn_viewset2, btn_read, btn_autofit,
                                                    btn_wizard, btn_write, btn_mute, btn_undo, btn_redo, btn_JXQ})
    buttons->addWidget(b);
  buttons->addStretch(1);

  rg_mems = Make<QWidget>(sPanel1, "rg_mems");
  rg_mems->hide();
  auto* memories = new QHBoxLayout;
  memories->addWidget(lbl_Memory);
  memories->addWidget(rg_mems, 1);
  // The buttons over the memory list; beside both, in the rule's column, the
  // rule's caption right above the rule (which stands in the tab row) and
  // the serial box over that caption.
  pnl_SN = Make<QFrame>(sPanel1, "pnl_SN");
  pnl_SN->setFrameShape(QFrame::StyledPanel);
  pnl_SN->setAutoFillBackground(true);
  pnl_SN->hide();
  lbl_SNTitle = Make<QLabel>(pnl_SN, "lbl_SNTitle", 39);
  lbl_sn = Make<QLabel>(pnl_SN, "lbl_sn");
  auto* top = new QGridLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setVerticalSpacing(2);
  top->addLayout(buttons, 0, 0);
  top->addLayout(memories, 1, 0);
  // The caption, the rule button, the second label and the serial box share this column and can
  // overlap. Alignment and visibility keep them apart: the caption sits at the bottom of the two
  // rows, the others at the top of theirs.
  top->addWidget(lbl_autofitto, 0, 1, 2, 1, Qt::AlignRight | Qt::AlignBottom);
  top->addWidget(btn_af2, 0, 1, Qt::AlignTop);
  top->addWidget(lbl_autofit2, 1, 1, Qt::AlignTop);
  top->addWidget(pnl_SN, 0, 1, 2, 1, Qt::AlignTop);
  // The buttons and memories take the spare width, so the rule's column stays as narrow as its
  // content.
  top->setColumnStretch(0, 1);
  rows->addLayout(top);
  // Two rows, filled column by column, so that the captions fit beside the serial box.
  auto* memLayout = new QGridLayout(rg_mems);
  memLayout->setContentsMargins(0, 0, 0, 0);
  memLayout->setVerticalSpacing(0);
  memGroup = new QButtonGroup(rg_mems);
  memGroup->setObjectName("rg_mems_group");
  // The group id equals the button's index, which the rest of the class uses as the item number.
  // The row is i % 2 and the column i / 2, so item 4 lands in row 0, column 2 and item 5 right
  // below it. The numbers set as text here are replaced in FillMemoryList.
  for (int i = 0; i < kMemoryItems; ++i) {
    auto* b = Make<QRadioButton>(rg_mems, ("rg_mems_" + std::to_string(i)).c_str());
    b->setText(QString::number(i + 1));
    memLayout->addWidget(b, i % 2, i / 2);
    memGroup->addButton(b, i);
    memButtons.push_back(b);
  }
  // idClicked comes from clicks, not from setChecked. Code that selects a memory through
  // SetMemoryItemIndex therefore has to call rg_memsClick itself when the selection should take
  // effect.
  connect(memGroup, &QButtonGroup::idClicked, this, [this](int) { rg_memsClick(); });

  pg_ctrl = Make<QTabWidget>(sPanel1, "pg_ctrl");
  // The response and audiogram charts sit in a framed panel that fills
  // their sheet; the input-output chart sits on its sheet.
  auto page = [this](const char* name, int tag, const char* chartName, int chartTag, QFrame** back,
                     const char* backName) {
    auto* sheet = Make<QWidget>(pg_ctrl, name, tag);
    auto* layout = new QVBoxLayout(sheet);
    QWidget* holder = sheet;
    // With a frame, the sheet's own layout loses its margins so that the frame fills the sheet,
    // and a second layout inside the frame takes over the chart and the margins set below. Without
    // one, the chart goes straight into the sheet's layout.
    if (back) {
      layout->setContentsMargins(0, 0, 0, 0);
      *back = Make<QFrame>(sheet, backName);
      (*back)->setFrameShape(QFrame::Box);
      (*back)->setFrameShadow(QFrame::Plain);
      layout->addWidget(*back);
      holder = *back;
      layout = new QVBoxLayout(holder);
    }
    layout->setContentsMargins(5, 10, 15, 5);
    auto* chart = new TopChart(*this, holder, chartName);
    if (chartTag) chart->setProperty("tag", chartTag);
    layout->addWidget(chart);
    pg_ctrl->addTab(sheet, QString());  // the caption comes from the tag
    return chart;
  };
  // The order of these three calls fixes the tab numbers: 0 response, 1 input-output, 2 audiogram.
  // FormCreate shows or hides tab 1 by number and SetupSide returns to tab 0.
  RespChart = page("tb_Resp", 172, "RespChart", 0, &pnl_Back, "pnl_Back");
  chartio = page("tb_io", 102, "chartio", 112, nullptr, nullptr);
  audiochart = page("sTabSheet3", 174, "audiochart", 36, &pnl_back2, "pnl_back2");
  // Connected after the pages exist, because adding the first page makes it current and emits this
  // signal. The handler would then act on a panel that has no side yet.
  connect(pg_ctrl, &QTabWidget::currentChanged, this, [this](int) { pg_ctrlChange(); });
  // The rule stands right-aligned in the page control's tab row.
  auto* rule = Make<QWidget>(pg_ctrl, "pnl_rule");
  auto* ruleRow = new QHBoxLayout(rule);
  ruleRow->setContentsMargins(0, 0, 3, 0);
  ruleRow->addWidget(lu_autofitto);
  pg_ctrl->setCornerWidget(rule, Qt::TopRightCorner);
  rows->addWidget(pg_ctrl, 1);

  // The two radio buttons have the same parent, and Qt makes such buttons exclusive by itself, so
  // they work as a pair without a button group. Like the other controls on this chart they are
  // placed by hand in PlaceChartControls.
  rb_gain = Make<QRadioButton>(RespChart, "rb_gain", 904);
  rb_output = Make<QRadioButton>(RespChart, "rb_output", 903);
  rb_gain->setChecked(true);
  lu_tips = Make<QComboBox>(RespChart, "lu_tips");
  lu_tips->hide();
  cb_oe = Make<QCheckBox>(RespChart, "cb_oe", 1237);
  cb_oe->hide();
  lbl_UCL = Make<QLabel>(RespChart, "lbl_UCL", 1462);
  lbl_HTL = Make<QLabel>(RespChart, "lbl_HTL", 1461);
  lbl_UCL->hide();
  lbl_HTL->hide();
  auto shape = [this](QWidget* parent, const char* name) { return new LegendShape(parent, name); };
  lbl_targ_resp1 = Make<QLabel>(RespChart, "lbl_targ_resp1", 180);
  lbl_targ_resp2 = Make<QLabel>(RespChart, "lbl_targ_resp2", 181);
  lbl_targ_resp3 = Make<QLabel>(RespChart, "lbl_targ_resp3", 182);
  shape_t0 = shape(RespChart, "shape_t0");
  shape_r0 = shape(RespChart, "shape_r0");
  shape_t1 = shape(RespChart, "shape_t1");
  shape_R1 = shape(RespChart, "shape_R1");
  shape_t2 = shape(RespChart, "shape_t2");
  shape_r2 = shape(RespChart, "shape_r2");
  Shape_UCL = shape(RespChart, "Shape_UCL");
  Shape_HTL = shape(RespChart, "Shape_HTL");
  Shape_UCL->hide();
  Shape_HTL->hide();
  Label58 = Make<QLabel>(chartio, "Label58", 206);
  Label59 = Make<QLabel>(chartio, "Label59", 207);
  Label60 = Make<QLabel>(chartio, "Label60", 208);
  Label1 = Make<QLabel>(chartio, "Label1", 287);
  Shape12 = shape(chartio, "Shape12");
  Shape13 = shape(chartio, "Shape13");
  Shape14 = shape(chartio, "Shape14");
  Shape1 = shape(chartio, "Shape1");
  // The order is the order of the input-output curves: FormShow colours entry k from curve k, and
  // PlaceLegend sets it beside label k of its own list.
  IOLegendShapes = {Shape12, Shape13, Shape14, Shape1};
  btn_edit_audiogram = Button(audiochart, "btn_edit_audiogram", 0, "");
  btn_edit_audiogram->hide();
  btn_loadrec = Button(audiochart, "btn_loadrec", 0, "Load Rec");
  btn_loadrec->hide();

  connect(btn_read, &QToolButton::clicked, this, [this] { btn_readClick(); });
  connect(btn_write, &QToolButton::clicked, this, [this] { btn_writeClick(); });
  connect(btn_autofit, &QToolButton::clicked, this, [this] { btn_autofitClick(); });
  connect(btn_undo, &QToolButton::clicked, this, [this] { btn_undoClick(); });
  connect(btn_redo, &QToolButton::clicked, this, [this] { btn_redoClick(); });
  connect(btn_wizard, &QToolButton::clicked, this, [this] { btn_wizardClick(); });
  connect(btn_mute, &QToolButton::clicked, this, [this] { btn_muteClick(); });
  connect(btn_af2, &QPushButton::clicked, this, [this] { btn_af2Click(); });
  connect(btn_viewset1, &QToolButton::clicked, this, [this] { screen_.Support().SwitchViewSet(Side, 1); });
  connect(btn_viewset2, &QToolButton::clicked, this, [this] { screen_.Support().SwitchViewSet(Side, 2); });
  // activated is emitted when the user picks an entry, even the one already chosen, but not when
  // code changes the index. FillRules and SelectRule can therefore set the rule without starting
  // an autofit.
  connect(lu_autofitto, qOverload<int>(&QComboBox::activated), this, [this](int) { lu_autofittoCloseUp(); });
  // This signal also comes when code changes the index. Whoever fills or sets the tip box has to
  // raise UpdatingControls first, or lu_tipsChange takes it for the user's choice.
  connect(lu_tips, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) { lu_tipsChange(); });
  connect(rb_gain, &QRadioButton::clicked, this, [this] { rb_outputgainClick(); });
  connect(rb_output, &QRadioButton::clicked, this, [this] { rb_outputgainClick(); });

  RespChart->mouseDown = [this](QMouseEvent* e) { RespChartMouseDown(e->pos().x(), e->pos().y()); };
  RespChart->mouseMove = [this](QMouseEvent* e) {
    // For a move event the held buttons are in buttons(); button() reports none. The flag tells
    // the handler whether this is a drag or a plain hover.
    RespChartMouseMove(e->pos().x(), e->pos().y(), e->buttons() & Qt::LeftButton);
  };
  RespChart->mouseUp = [this](QMouseEvent*) { RespChartMouseUp(); };
  RespChart->mouseLeave = [this] { RespChart->unsetCursor(); };
  RespChart->afterDraw = [this](QPainter& p, const QRectF& r) { RespChartAfterDraw(p, r); };
  RespChart->resized = [this] { PlaceChartControls(); };
  chartio->resized = [this] { PlaceLegend(); };
  audiochart->afterDraw = [this](QPainter&, const QRectF&) {};
}

// Runs on every CreateTopPanel call, also for a panel that already exists. The series are built
// once, while the tips, the visibility flags and the swatch colours are set anew each time. Side
// may not be set yet, so nothing here depends on it.
void TFTopBin::FormCreate() {
  FittingHost& m = screen_.Main();
  btn_redo->setVisible(m.RedoOption);
  pg_ctrl->setTabVisible(1, screen_.MainChecked("mnu_expcontrols"));
  lu_tips->setVisible(false);
  if (Feature(71)) {
    m.dm().LoadTips();
    auto& tips = m.dm().Table("cds_tips");
    // The first entry added to an empty box becomes current and emits the change signal. Without
    // the flag, lu_tipsChange would write that tip into the session and mark it modified. The old
    // value is put back, not false, since a caller may have raised the flag already.
    const bool saved = s_.UpdatingControls;
    s_.UpdatingControls = true;
    lu_tips->clear();
    for (tips.First(); !tips.Eof(); tips.Next())
      lu_tips->addItem(QString::fromStdString(tips.Get("Name").AsString()), static_cast<int>(tips.Get("code").AsInt()));
    s_.UpdatingControls = saved;
    lu_tips->setVisible(lu_tips->count() > 0);
  }
  // These selections belong to the screen's graphs, not to this panel, so setting up either side's
  // panel clears them.
  screen_.Graphs().CrossoverDragSelected.fill(false);
  screen_.Graphs().EqBandSelected.fill(false);
  WidthFactor = HeightFactor = 1.0;

  auto& c = RespChart->chart();
  // Series are added only to an empty chart. A second pass would append them again and leave the
  // stored indices pointing at the newer copies.
  if (c.series.empty()) {
    // Returns the index of the series just added. The panel keeps such indices in Resp and looks
    // the series up through them, so existing series must not be reordered or removed.
    auto add = [&](const char* name, uint32_t color) {
      c.addSeries(name, TColor(color));
      return static_cast<int>(c.series.size()) - 1;
    };
    // The band's light grey, a quarter opaque, hardly shows on the side's
    // fill colour: its lower edge, the full-on curve itself, is drawn as a
    // darker grey line so that full-on gain can be read off the chart.
    Resp.respMin = add("ls_RespMin", kFullOnEdgeColor);
    Resp.respMax = add("ls_RespMax", 0xC0C0C0);
    c.series[Resp.respMax].visible = false;
    const std::array<uint32_t, 3> targetColors{0xC89664, 0x95BCF7, 0xD9B9AA};
    const std::array<const char*, 3> targetNames{"LS_Targ1", "LS_Targ2", "LS_Targ3"};
    for (int k = 0; k < 3; ++k) {
      Resp.targ[k] = add(targetNames[k], targetColors[k]);
      c.series[Resp.targ[k]].lineWidth = 3;
    }
    Resp.ucl = add("ls_UCL", 0x0000FF);
    Resp.htl = add("ls_HTL", 0xFF0000);
    c.series[Resp.ucl].visible = c.series[Resp.htl].visible = false;
    // The slots are indices into this chart's series. A negative slot means that there is no such
    // series, which is why the loops over response and io test for it before using one.
    Slots =
        graphs::AddResponseSeries(c, RespChart->ChartRect(), {TColor(0x5B1F00), TColor(0x125DD2), TColor(0xAD6D4D)});
    graphs::AddVolumeSeries(c, PanelSlots);
    // The ticks stand at positions 1 to 6 and the axis runs 0.1 further at both ends, so the
    // outermost points do not lie on the plot's border.
    c.xAxis = charts::Axis(0.9, 6.1, charts::AxisScale::OctavePosition);
    for (int i = 1; i <= 6; ++i) c.xAxis.ticks.push_back(i);
    AddKHzAxisLabels(c.xAxis, QString::fromStdString(s_.UserDecimalSeparator));

    auto& io = chartio->chart();
    io.xAxis = charts::Axis(20, 120);
    io.yAxis = charts::Axis(20, 140);
    io.xAxis.setSteps(20);
    io.yAxis.setSteps(20);
    // Black is a placeholder: RepaintCharts later copies colour and points from the matching
    // series of the response chart.
    for (int k = 0; k < graphs::kIOCurves; ++k) io.addSeries(QString("ls_io%1").arg(k + 1), Qt::black);

    auto& a = audiochart->chart();
    a.xAxis = charts::Axis(-0.5, 6.5, charts::AxisScale::OctavePosition);
    a.yAxis = charts::Axis(-10, 120, charts::AxisScale::Linear, true);
    a.yAxis.setSteps(10);
    AddFreqAxisLabels(a.xAxis, QString::fromStdString(s_.UserDecimalSeparator));
    auto addA = [&](const char* name, charts::Symbol symbol = charts::Symbol::None) {
      a.addSeries(name, Qt::black, symbol);
      return static_cast<int>(a.series.size()) - 1;
    };
    Aud.min = addA("ls_min");
    Aud.max = addA("ls_max");
    Aud.mid = addA("ls_mid");
    Aud.htlR = addA("LS_HTLR", charts::Symbol::Circle);
    Aud.htlL = addA("LS_HTLL", charts::Symbol::Cross);
    Aud.bclR = addA("LS_BCLR", charts::Symbol::Custom);
    Aud.bclL = addA("LS_BCLL", charts::Symbol::Custom);
    Aud.uclR = addA("LS_UCLR", charts::Symbol::Custom);
    Aud.uclL = addA("LS_UCLL", charts::Symbol::Custom);
    a.series[Aud.bclL].customSymbol = [](QPainter& p, QPointF at, const charts::SeriesPoint&) { PaintBoneLeft(p, at); };
    a.series[Aud.bclR].customSymbol = [](QPainter& p, QPointF at, const charts::SeriesPoint&) {
      PaintBoneRight(p, at);
    };
    // These series show symbols without a connecting line, as do the two bone series below. The
    // HTL series keep their lines.
    for (int k : {Aud.uclL, Aud.uclR}) {
      a.series[k].line = false;
      a.series[k].customSymbol = [](QPainter& p, QPointF at, const charts::SeriesPoint&) { PaintUcl(p, at); };
    }
    for (int k : {Aud.bclL, Aud.bclR}) a.series[k].line = false;
  }
  // The UCL curve and its legend row need both the menu choice and the output view. A newly built
  // panel starts with rb_gain checked, so they are hidden on its first pass.
  const bool dsl = screen_.MainChecked("mnu_dslmiomain") && rb_output->isChecked();
  lbl_UCL->setVisible(dsl);
  Shape_UCL->setVisible(dsl);
  c.series[Resp.ucl].visible = dsl;
  // Each swatch of the legend in its series' colour; the DSL curves' white.
  const std::array<std::pair<LegendShape*, LegendShape*>, 3> swatches{
      {{shape_t0, shape_r0}, {shape_t1, shape_R1}, {shape_t2, shape_r2}}};
  for (int k = 0; k < 3; ++k) {
    const QColor target = c.series[Resp.targ[k]].color;
    swatches[k].first->SetColors(target, target);
    // Without a response series the second swatch keeps the colours it has.
    if (Slots.response[k] >= 0) {
      const QColor response = c.series[Slots.response[k]].color;
      swatches[k].second->SetColors(response, response);
    }
  }
  Shape_UCL->SetColors(c.series[Resp.ucl].color, Qt::white);
  Shape_HTL->SetColors(c.series[Resp.htl].color, Qt::white);
  // With the read button and the rule button switches, a button takes the
  // rule's caption place.
  btn_af2->setVisible(Feature(16) && Feature(37));
  lbl_prod->setStyleSheet("font-weight: bold; font-size: 10pt");
  if (Feature(87) && !BandTool) BandTool = true;
}

// Side has to be set first, because the translation, the targets and the click handlers all use it
// as an index. FormCreate must have run, since the charts' series are used here.
void TFTopBin::SetupSide(int side) {
  Side = side;
  const auto& codes = s_.SessionImage.DeviceCodes[side];
  cb_oe->setVisible(s_.ProductFormCode[side] == 253 && (codes[0] == 8 || codes[0] == 9));
  // Side 1 has its own text for this button. The tag must change before the translation below,
  // which finds the captions by tag.
  if (side == 1) btn_mute->setProperty("tag", -22);
  TranslateTopPanel();
  FittingHost& m = screen_.Main();
  auto& c = RespChart->chart();
  c.background = TColor(static_cast<uint32_t>(m.SideFillColors[side]));
  screen_.ApplySideSkin(this, side);
  pg_ctrl->setCurrentIndex(0);
  DrawTargets(true);
  if (s_.ProductFormCode[side] == 0) rg_mems->hide();
}

// Sets every text that depends on the language or the product. The refilled captions have new
// widths, so the legend is placed again at the end.
void TFTopBin::TranslateTopPanel() {
  FittingHost& m = screen_.Main();
  texts::TranslateForm(m.Texts(), this, {Feature(85), s_.ProductFormCode[Side]});
  auto label = [&](int id) { return QString::fromStdString(m.Texts().GetLabelText(id)); };
  for (int i = 0; i < pg_ctrl->count(); ++i) pg_ctrl->setTabText(i, label(pg_ctrl->widget(i)->property("tag").toInt()));
  RespChart->chart().yAxis.title = label(screen_.Graphs().OutputView[Side] ? 905 : 45);
  // The response chart's ticks are in kHz; label 159 says Hz.
  RespChart->chart().xAxis.title = label(kResponseFrequencyTitle);
  audiochart->chart().yAxis.title = label(911);
  audiochart->chart().xAxis.title = label(46);
  chartio->chart().yAxis.title = label(178);
  chartio->chart().xAxis.title = label(179);
  RepaintCharts();
  lbl_prod->setText(QString::fromStdString(screen_.DeviceDescription(Side)));
  // An empty serial number leaves the label's present text standing.
  if (const auto& n = Side == 0 ? s_.SerialNoL : s_.SerialNoR; !n.empty()) lbl_sn->setText(QString::fromStdString(n));
  // Label 56 belongs to side 0 and 57 to side 1; just the first letter is shown.
  lbl_side->setText(label(56 + Side).left(1));
  lbl_sim->setVisible(s_.SideState[Side] == 0);
  // Refilling with -1 selects the first rule, whatever was chosen before. A box that is hidden but
  // already filled is left as it is.
  if (lu_autofitto->isVisibleTo(this) || lu_autofitto->count() == 0) FillRules(-1);
  auto hint = [&](QWidget* w, int id) { w->setToolTip(QString::fromStdString(m.Texts().GetMessageText(id))); };
  hint(shape_t0, 90);
  hint(shape_r0, 93);
  // isHidden tells whether this swatch itself was hidden. isVisible would also be false while the
  // panel has not been shown yet, and the hints would be missed.
  if (!shape_t1->isHidden()) {
    hint(shape_t1, 91);
    hint(shape_R1, 94);
  }
  hint(shape_t2, 92);
  hint(shape_r2, 95);
  PlaceLegend();
}

// The autofit rules: the active rows of item type 60 in the current language.
void TFTopBin::FillRules(int keep) {
  FittingHost& m = screen_.Main();
  auto& items = m.dm().Table("tsitem_");
  // The range values below follow this field order: company, language, type 60 and inactive flag
  // 0. SortView has no value in the range, so it only orders the rows found.
  items.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;TYPEIDNO;INACTIVEFLAG;SortView");
  items.SetRange({s_.CompanyIdNo, m.LangIdNo, 60, 0});
  const bool saved = s_.UpdatingControls;
  s_.UpdatingControls = true;
  lu_autofitto->clear();
  for (items.First(); !items.Eof(); items.Next())
    lu_autofitto->addItem(QString::fromStdString(items.Get("Name").AsString()),
                          static_cast<int>(items.Get("IDNO").AsInt()));
  // The table is shared, so the range is lifted for its next user.
  items.CancelRange();
  // If keep is -1 or no longer in the list, the first rule is taken; an empty list ends with no
  // selection, which RuleId reports as -1.
  if (keep == -1 || !SelectRule(keep)) lu_autofitto->setCurrentIndex(lu_autofitto->count() > 0 ? 0 : -1);
  s_.UpdatingControls = saved;
}

int TFTopBin::RuleId() const { return lu_autofitto->currentIndex() < 0 ? -1 : lu_autofitto->currentData().toInt(); }

// Leaves the selection unchanged and returns false when the id is not in the list, so the caller
// can fall back.
bool TFTopBin::SelectRule(int id) {
  const int index = lu_autofitto->findData(id);
  if (index < 0) return false;
  lu_autofitto->setCurrentIndex(index);
  return true;
}

void TFTopBin::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Qt sends this event on every show. FormShow runs on the first one only, so that hiding and
  // showing the panel does not reset its ranges and visibility.
  if (!shownOnce_) {
    shownOnce_ = true;
    FormShow();
  }
}

void TFTopBin::FormShow() {
  FittingHost& m = screen_.Main();
  if (s_.MemoryInUse(Side, s_.CurrentMemory[Side], false))
    m.Link->TransferSessionParams(Side, s_.CurrentMemory[Side], true, true);
  if (Feature(33))
    for (int k : Slots.response)
      if (k >= 0) RespChart->chart().series[k].lineWidth = 15;
  btn_memmanage->hide();
  if (Feature(26)) {
    const auto& t = s_.Targets[Side];
    // The start values lie far outside any target, so the first frequency replaces them.
    double loudMax = -1e9, softMin = 1e9, m1 = -1e9, m2 = 1e9;
    for (int f = 0; f < kFrequencyCount; ++f) {
      loudMax = std::max(loudMax, t[2][f] + 90);
      softMin = std::min(softMin, t[0][f] + 40);
      m1 = std::max(m1, t[1][f]);
      m2 = std::min(m2, t[1][f]);
    }
    // If the highest value of t[2] is 35, the maximum becomes 35 + 90 + 10 = 135; if the lowest of
    // t[0] is 20, the minimum becomes 20 + 40 - 10 = 50.
    m.OutputAxisMax[Side] = RoundHalfEven(loudMax + 10);
    m.OutputAxisMin[Side] = RoundHalfEven(softMin - 10);
    // The gain axis reaches 40 either way from the middle of the t[1] values. For values from 10
    // to 35 the middle is 22.5, giving 62.5 and -17.5, which round half to even as 62 and -18.
    m.GainAxisMax[Side] = RoundHalfEven(m2 + (m1 - m2) / 2 + 40);
    m.GainAxisMin[Side] = RoundHalfEven(m2 + (m1 - m2) / 2 - 40);
  } else if (m.OutputAxisMax[Side] == -1) {
    // A maximum of -1 means that no range has been set; a range that is already there is kept.
    m.OutputAxisMax[Side] = 131;
    m.OutputAxisMin[Side] = -1;
  }
  if (m.AudiogramAxisMin != -1 && m.AudiogramAxisMax != -1) {
    // Only the range changes: the title and the level scale stay.
    auto& y = audiochart->chart().yAxis;
    y.min = m.AudiogramAxisMin;
    y.max = m.AudiogramAxisMax;
    y.setSteps(10);
  }
  lbl_autofitto->setVisible(Feature(1));
  lu_autofitto->setVisible(Feature(1));
  lbl_autofit2->setVisible(Feature(1));
  btn_wizard->setVisible(Feature(2) && !Feature(61));
  btn_undo->setVisible(Feature(12));
  btn_read->setVisible(Feature(16));
  btn_read->setEnabled(Feature(19) && Feature(16));
  const bool alwaysBurn = screen_.MainChecked("mnu_AlwaysBurn");
  // isVisibleTo asks whether the button would show if the panel did, so the answer does not depend
  // on the panel or its window being on screen.
  btn_write->setVisible(btn_read->isVisibleTo(this) && !alwaysBurn);
  btn_write->setEnabled(btn_read->isEnabled() && !alwaysBurn && s_.SideState[Side] > 0);
  btn_autofit->show();
  img_burnInd->setVisible(s_.SideState[Side] > 0 && Feature(28));
  // A level of -1 means that this input level is not used. Its label and both swatches then
  // disappear together.
  const bool medium = !Feature(86) && s_.TargetInputLevels[1] != -1;
  for (QWidget* w : std::initializer_list<QWidget*>{lbl_targ_resp2, shape_t1, shape_R1}) w->setVisible(medium);
  const bool loud = s_.TargetInputLevels[2] > -1;
  for (QWidget* w : std::initializer_list<QWidget*>{lbl_targ_resp3, shape_t2, shape_r2}) w->setVisible(loud);
  // The flag stays up through the calls below, so ShowSideTip can display the tip without writing
  // it back or marking the session modified. FillMemoryList lowers it again on every path.
  s_.UpdatingControls = true;
  if (Feature(26)) rb_outputgainClick();
  // The recording tool's button shows beside an installed tool; it does nothing here.
  std::error_code missing;
  // With an error code passed in, exists returns false on a file system error and does not throw
  // while the panel is opening.
  btn_loadrec->setVisible(std::filesystem::exists(m.dm().InstallDataPath / "kv_rec_tool.exe", missing));
  for (int k = 0; k < graphs::kIOCurves; ++k) {
    const QColor color = screen_.Sink().panels[Side].ioColors[k];
    IOLegendShapes[k]->SetColors(color, color);
  }
  if (Feature(71)) ShowSideTip();
  PlaceLegend();
  // Has to follow the lines that set the visibility of lbl_autofitto, because it hides that
  // caption again when the serial box takes its place.
  PlaceSerialBox();
  UpdateAutofitButton();
  // Forces the memory list to be rebuilt. The further call from FormResize then finds it filled
  // and leaves it alone.
  ListFilled = false;
  FillMemoryList();
  FormResize();
}

void TFTopBin::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  FormResize();
}

// The controls on the response chart keep to its corners.
void TFTopBin::PlaceChartControls() {
  const int h = RespChart->height(), w = RespChart->width();
  // The frequency labels stand above the view buttons; the axis title sits
  // between them.
  RespChart->chart().margins.bottom = 23 + 4 + RespChart->fontMetrics().height() + 1;
  // Tick labels and the axis title each have their own row.
  for (TopChart* chart : {chartio, audiochart})
    chart->chart().margins.bottom = 4 + 2 * chart->fontMetrics().height() + 2;
  // The two radio buttons stand 23 pixels above the bottom edge, the same 23 that the margin above
  // starts with, so the two numbers change together. cb_oe begins at h - 40 and is 17 high, ending
  // exactly where rb_output begins.
  rb_output->setGeometry(7, h - 23, 80, 18);
  rb_gain->setGeometry(w - 80, h - 23, 70, 18);
  lu_tips->setGeometry(90, h - 25, 120, 20);
  cb_oe->setGeometry(7, h - 40, 160, 17);
  // The input-output legend is placed from the plot rectangle, which depends on the margins, so
  // the margins are set first.
  PlaceLegend();
}

// The legends, a row every 15 pixels from the top of the plot: the target's
// and the response's swatch, 3 pixels apart, left of the row's label. The
// response chart's rows line up at the right, the input-output chart's at
// the left of its plot.
void TFTopBin::PlaceLegend() {
  constexpr int kRow = 15, kGap = 3, kLabelHeight = 14;
  const QSize swatch = shape_t0->size();
  const std::array<QLabel*, 5> labels{lbl_targ_resp1, lbl_targ_resp2, lbl_targ_resp3, lbl_UCL, lbl_HTL};
  const std::array<std::pair<LegendShape*, LegendShape*>, 5> shapes{
      {{shape_t0, shape_r0}, {shape_t1, shape_R1}, {shape_t2, shape_r2}, {nullptr, Shape_UCL}, {nullptr, Shape_HTL}}};
  // The widest of the five labels sets the width for all, hidden ones included, so the rows stay
  // aligned whichever are shown.
  int width = 0;
  for (QLabel* l : labels) width = std::max(width, l->sizeHint().width());
  // For a chart 400 wide and a widest label of 60, the labels start at 320, the response swatches
  // at 320 - 3 - 12 = 305 and the target swatches at 320 - 2 * 15 = 290. A swatch 8 high in a
  // label of 14 is moved down 3 to centre it.
  const int left = RespChart->width() - width - 20;
  int top = static_cast<int>(RespChart->chart().margins.top) + 6;
  for (std::size_t k = 0; k < labels.size(); ++k, top += kRow) {
    labels[k]->setGeometry(left, top, width, kLabelHeight);
    const int shapeTop = top + (kLabelHeight - swatch.height()) / 2;
    shapes[k].second->move(left - kGap - swatch.width(), shapeTop);
    // The UCL and HTL rows have a single swatch and leave the target's place empty.
    if (shapes[k].first) shapes[k].first->move(left - 2 * (kGap + swatch.width()), shapeTop);
  }
  const std::array<QLabel*, 4> ioLabels{Label58, Label59, Label60, Label1};
  const QRectF plot = chartio->chart().plotRect(chartio->ChartRect());
  const int shapeLeft = static_cast<int>(plot.left()) + 6;
  top = static_cast<int>(plot.top()) + 6;
  for (std::size_t k = 0; k < ioLabels.size(); ++k, top += kRow) {
    IOLegendShapes[k]->move(shapeLeft, top + (kLabelHeight - swatch.height()) / 2);
    ioLabels[k]->setGeometry(shapeLeft + swatch.width() + kGap, top, ioLabels[k]->sizeHint().width(), kLabelHeight);
  }
}

// The serial box beside the buttons and the memory list, as wide as the rule
// button less 6 and 60 high: its title, and the serial number 2 pixels
// under it in the side's colour. Shown while the side has a device.
void TFTopBin::PlaceSerialBox() {
  pnl_SN->setVisible(s_.SideState[Side] > 0);
  // The box stands over the rule's caption: no part of it shows beside the box.
  if (!pnl_SN->isHidden()) lbl_autofitto->hide();
  pnl_SN->setFixedSize(btn_af2->width() - 6, 60);
  lbl_sn->setFrameShape(QFrame::Panel);
  lbl_sn->setFrameShadow(QFrame::Sunken);
  QPalette palette = lbl_sn->palette();
  palette.setColor(QPalette::WindowText, screen_.SideColor(Side));
  lbl_sn->setPalette(palette);
  const int snLeft = 1;
  // The title takes its size from the translated text first, since the number below is placed by
  // the title's height. With a title 16 high, the number starts at 2 + 16 + 2 = 20 and ends at 40.
  lbl_SNTitle->adjustSize();
  lbl_SNTitle->move(snLeft + 3, 2);
  lbl_sn->setGeometry(snLeft, lbl_SNTitle->y() + lbl_SNTitle->height() + 2, pnl_SN->width() - 2, 20);
  lbl_sn->show();
}

// The side's tip in the tip box, as the fitting set it or the device holds it.
void TFTopBin::ShowSideTip() {
  store::Tdm& dm = screen_.Main().dm();
  store::Dataset& tips = dm.Table("cds_tips");
  // The table may not have been loaded, since FormCreate loads it only with feature 71.
  if (!tips.Active() || tips.IsEmpty()) return;
  // In side state 2 the tip comes from the scratch record, otherwise from the session's device
  // codes. lu_tipsChange writes both places, so they agree after a change.
  const int tip = s_.SideState[Side] == 2 ? s_.ScratchRecords[Side][30] : s_.SessionImage.DeviceCodes[Side][3];
  dm.context.updatingControls = s_.UpdatingControls;
  // A message hook that is already installed is left in place. Otherwise one is lent for the
  // duration of this call and taken away on every exit, because it captures this panel and the
  // data module could outlive it.
  const bool ownMessages = !dm.context.showMessage;
  if (ownMessages)
    dm.context.showMessage = [this](int id) {
      screen_.Message(id, static_cast<int>(ui::DialogType::Information), ui::mbOK);
    };
  OnExit restore{[&] {
    if (ownMessages) dm.context.showMessage = nullptr;
  }};
  dm.LocateSideTip(Side, tip, s_.ProductFormCode[Side]);
  const int code = static_cast<int>(tips.Get("code").AsInt());
  // The signal is silenced while the index changes, and the handler is called once by hand below.
  // It thus runs a single time whether or not the index changed, and does nothing if the caller
  // had raised the flag.
  const bool saved = std::exchange(s_.UpdatingControls, true);
  lu_tips->setCurrentIndex(lu_tips->findData(code));
  s_.UpdatingControls = saved;
  lu_tipsChange();
}

void TFTopBin::FormResize() {
  // A width of 0 means that the side forms have not been laid out. The lock is in the shared
  // state, so a resize caused by the steps below, in this panel or in the other side's, returns
  // here.
  if (screen_.SideFormWidth == 0 || s_.ResizeLock()) return;
  s_.ResizeLock() = true;
  OnExit unlock{[this] { s_.ResizeLock() = false; }};
  // Only the horizontal position follows the side; the vertical one is kept.
  move(screen_.SideFormLeft(Side), y());
  btn_mute->setVisible(true);
  btn_mute->setEnabled(s_.SideState[Side] > 0);
  PlaceChartControls();
  FillMemoryList();
}

void TFTopBin::UpdateAutofitButton() { btn_autofit->setEnabled(HasAudiogram()); }

bool TFTopBin::HasAudiogram() const {
  // The qualifier is needed: the member of the same name hides the free function.
  return fitting::HasAudiogram(s_.SessionImage.Audiogram, s_.CompanyIdNo, s_.SessionImage.ClientFlags, Side, false);
}

// Counts the buttons that are not hidden themselves, even while the list or the panel is not on
// screen. The other side's panel relies on this when memories are linked.
int TFTopBin::MemoryItemCount() const {
  int n = 0;
  for (auto* b : memButtons) n += b->isVisibleTo(rg_mems) ? 1 : 0;
  return n;
}
int TFTopBin::MemoryItemIndex() const { return memGroup->checkedId(); }
void TFTopBin::SetMemoryItemIndex(int index) {
  if (index >= 0 && index < static_cast<int>(memButtons.size())) {
    memButtons[index]->setChecked(true);
    return;
  }
  // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
  // while the selection is cleared. Any index outside the list, such as -1, ends here.
  memGroup->setExclusive(false);
  for (auto* b : memButtons) b->setChecked(false);
  memGroup->setExclusive(true);
}
QString TFTopBin::MemoryItemText(int index) const { return memButtons.at(index)->text(); }

void TFTopBin::FillMemoryList() {
  s_.UpdatingControls = true;
  bool reload = false;
  {
    // The inner block ends the flag's life before rg_memsClick is called below; with the flag
    // still up, that call would return without loading anything. The early return also passes
    // through here and lowers the flag.
    OnExit restore{[&] { s_.UpdatingControls = false; }};
    if (s_.ProductFormCode[Side] == 0 || ListFilled) return;
    ListFilled = true;
    FittingHost& m = screen_.Main();
    const auto& info = s_.SessionImage.SideDeviceInfo[Side];
    int items = 0;
    for (auto* b : memButtons) b->hide();
    // info[0] gives the number of memories, and info[1] equal to 1 adds the extra program right
    // after them. With 3 and 1, buttons 0 to 2 are memories, button 3 is the extra program and the
    // rest stay hidden.
    for (int i = 1; i <= 6; ++i)
      if (i <= info[0]) {
        // Labels 171 and 172 are other captions: memories 5 and 6 are named from "Memory".
        const std::string text =
            i <= 4 ? m.Texts().GetLabelText(166 + i) : m.Texts().GetLabelText(166) + " " + std::to_string(i);
        memButtons[items]->setText(QString::fromStdString(text));
        memButtons[items++]->show();
      }
    if (info[1] == 1) {
      memButtons[items]->setText(QString::fromStdString(m.Texts().GetLabelText(1522)));
      memButtons[items++]->show();
    }
    // For form code 253 the extra program has memory number 4, the same number that rg_memsClick
    // assigns to it.
    const int extraEntry = s_.ProductFormCode[Side] == 253 ? 4 : 3;
    const bool keep = s_.CurrentMemory[Side] == extraEntry && s_.SideHasDetail43[Side];
    // A current memory beyond the shown items goes back to memory 0 and is reloaded after the
    // block: with 3 items, a value of 3 or more is reset. The extra entry is exempt while the side
    // has its detail record.
    if (!keep && s_.CurrentMemory[Side] > items - 1) {
      s_.CurrentMemory[Side] = 0;
      reload = true;
    }
    SetMemoryItemIndex(s_.CurrentMemory[Side]);
    rg_mems->show();
  }
  if (reload) rg_memsClick();
}

void TFTopBin::ClickSide() { screen_.ClickSideButton(Side); }

void TFTopBin::rg_memsClick() {
  if (s_.UpdatingControls) return;
  const int item = MemoryItemIndex();
  ClickSide();
  FittingHost& m = screen_.Main();
  const int old = s_.CurrentMemory[Side];
  int chosen = item;
  // With form code 253 the extra program's button moves with the number of memories, but its
  // memory number is fixed. It is therefore recognised by its caption: with two memories it is
  // button 2, yet memory 4.
  if (s_.ProductFormCode[Side] == 253 && item >= 0 &&
      MemoryItemText(item).toStdString() == m.Texts().GetLabelText(1522))
    chosen = 4;
  if (chosen < 0) chosen = 0;
  // Choosing the current memory does nothing more. This also ends the round trip between linked
  // panels, where each one calls the other's handler.
  if (chosen == old) return;
  s_.CurrentMemory[Side] = static_cast<int16_t>(chosen);
  m.Undo->ShowProgramName();
  if (s_.ViewSet2Active[Side]) {
    // The second view set holds kViewSetMemories memories, so both numbers are checked before they
    // are used as indices.
    if (chosen < kViewSetMemories && old < kViewSetMemories) {
      // A memory stored earlier replaces the working parameters; on the first visit the working
      // parameters become the stored copy. In both cases the memory being left is saved too.
      if (s_.ViewSet2Stored[Side][chosen]) {
        s_.WorkParams[Side][chosen] = s_.ViewSet2Params[Side][chosen];
      } else {
        s_.ViewSet2Stored[Side][chosen] = true;
        s_.ViewSet2Params[Side][chosen] = s_.WorkParams[Side][chosen];
      }
      s_.ViewSet2Params[Side][old] = s_.WorkParams[Side][old];
    }
  } else if (screen_.UndoPosition(s_.CurrentSide % kSides) == -1) {
    m.Undo->PushUndoStep();
  }
  screen_.UpdateUndoButton();
  const bool chip = IsChipFormCode(s_.ProductFormCode[Side]);
  if (s_.SideState[Side] > 0) {
    if (chip) {
      // Pending events run here, so other handlers can be entered in between. CurrentMemory
      // already holds the new number by this time.
      QApplication::processEvents();
      screen_.Device.selectMemory(Side, chosen);
      QApplication::processEvents();
      screen_.ReloadSidePanel(Side);
      screen_.Device.writeSideToDevice(Side, true);
    }
  } else if (chip) {
    m.Link->TransferSessionParams(Side, chosen, true, true);
    screen_.ReloadSidePanel(Side);
  }
  if (m.Programmer.linkMemorySelection) {
    TFTopBin* other = screen_.TopBins[FittingState::OtherSide[Side]];
    // The other side follows only if it shows enough items: memory 3 needs at least four. Its
    // handler calls ClickSide for its own side, so this side is selected again afterwards.
    if (other && other->MemoryItemCount() >= chosen + 1) {
      other->SetMemoryItemIndex(chosen);
      other->rg_memsClick();
      ClickSide();
    }
  }
  screen_.PrepareResponseGraph(s_.SingleSideLayout, Side);
}

void TFTopBin::btn_readClick() {
  ClickSide();
  FittingHost& m = screen_.Main();
  if (Feature(40) && screen_.Message(5001, static_cast<int>(ui::DialogType::Confirmation), ui::mbYesNo) != ui::mrYes)
    return;
  m.SetModified(true);
  if (QAction* sim = m.Action("mnu_dosimmode")) sim->setChecked(false);
  screen_.Device.readDevices(Side);
  // Without an open programmer the panels stay as they are, though the session has already been
  // marked modified and the simulation menu item unticked.
  if (!s_.ProgrammerOpen) return;
  // Choice 1 goes on to the counselling button's action, and the side panels are not recreated
  // here.
  if (m.Screens.AfterReadChoice == 1) {
    m.btn_counselClick();
    return;
  }
  screen_.CreateSidePanels(Side);
  for (int i = 0; i < 6; ++i) QApplication::processEvents();
  s_.UpdatingControls = false;
}

void TFTopBin::btn_writeClick() {
  ClickSide();
  if (Feature(40) && screen_.Message(5003, static_cast<int>(ui::DialogType::Confirmation), ui::mbYesNo) != ui::mrYes)
    return;
  s_.BurnFlag = true;
  // Lowers the flag even if programming throws. The explicit reset further down is still needed so
  // that ClickSide runs with the flag down.
  OnExit clear{[this] { s_.BurnFlag = false; }};
  screen_.Device.programSide(Side);
  s_.BurnFlag = false;
  ClickSide();
  screen_.SetModified(true);
}

void TFTopBin::btn_autofitClick() {
  ClickSide();
  auto& graphs = screen_.Graphs();
  // The check before and after the autofit only reports; a failure does not stop the run.
  if (!graphs.QelCheck(Side, false)) screen_.PlainMessage("Failed AF:AC1");
  screen_.SavedTargets[Side] = s_.Targets[Side];
  // The sides are unlinked for this one run, and the link then returns to its former value, which
  // may have been false.
  const bool linked = std::exchange(s_.SidesLinked, false);
  screen_.AutofitTo(Side, "", true);
  s_.SidesLinked = linked;
  if (!graphs.QelCheck(Side, false)) screen_.PlainMessage("Failed AF:AC2");
  DrawFOG();
}

void TFTopBin::btn_undoClick() {
  ClickSide();
  screen_.SetModified(true);
  screen_.UndoRedo();
}

void TFTopBin::btn_redoClick() {
  ClickSide();
  screen_.SetModified(true);
  // UndoRedo serves both buttons and this flag tells it the direction. It is lowered right after
  // the call so that the next undo is not taken for a redo.
  screen_.RedoRequested = true;
  screen_.UndoRedo();
  screen_.RedoRequested = false;
}

void TFTopBin::btn_wizardClick() {
  ClickSide();
  screen_.SetModified(true);
  screen_.Autofitter().AutofitActive = false;
  ClickSide();
  screen_.ShowFittingWizard();
  screen_.BurnIndicator[Side] = 1;
}

void TFTopBin::btn_muteClick() {
  s_.SideMuted[Side] = !s_.SideMuted[Side];
  // The button is not checkable, so its pressed look is set by hand to show the mute state.
  btn_mute->setDown(s_.SideMuted[Side]);
  screen_.Device.muteSide(Side);
}

void TFTopBin::btn_af2Click() { ClickSide(); }

void TFTopBin::lu_autofittoCloseUp() {
  screen_.SavedTargets[Side] = s_.Targets[Side];
  screen_.AutofitTo(Side, "lu_autofitto", true);
  // Takes the keyboard focus off the rule box, so that later key presses do not pick another rule
  // there.
  rg_mems->setFocus();
}

// A changed tip changes the session like every other change, so that save
// and close asks about it.
void TFTopBin::lu_tipsChange() {
  if (s_.UpdatingControls) return;
  // With no tip selected the data is empty and the code becomes 0.
  const int code = lu_tips->currentData().toInt();
  s_.ScratchRecords[Side][30] = static_cast<uint8_t>(code);
  s_.SessionImage.DeviceCodes[Side][3] = static_cast<uint16_t>(code);
  if (s_.SideState[Side] == 2) screen_.Main().Link->WriteScratch(Side);
  // The targets are recalculated from the new tip before they are drawn.
  s_.CalcTargets(Side);
  DrawTargets(false);
  if (Feature(87)) DrawFOG();
  screen_.SetModified(true);
}

void TFTopBin::pg_ctrlChange() {
  if (s_.UpdatingControls) return;
  ClickSide();
  // Selecting a page prepares the response graph anew for chip form codes; for others it only
  // selects the side.
  if (IsChipFormCode(s_.ProductFormCode[Side])) screen_.PrepareResponseGraph(s_.SingleSideLayout, Side);
}

void TFTopBin::RepaintCharts() {
  if (Feature(80) && s_.VolumeRangeShown[Side]) screen_.Graphs().DrawVolumeRange(Side);
  // The input-output page shows the curves the engine gave the response chart.
  auto& io = chartio->chart();
  for (int k = 0; k < graphs::kIOCurves && k < static_cast<int>(io.series.size()); ++k)
    if (Slots.io[k] >= 0 && Slots.io[k] < static_cast<int>(RespChart->chart().series.size())) {
      // The response chart carries these curves as data for this page, so they are hidden there
      // once copied. The bounds tests skip curves whose series do not exist yet.
      io.series[k].points = RespChart->chart().series[Slots.io[k]].points;
      io.series[k].color = RespChart->chart().series[Slots.io[k]].color;
      RespChart->chart().series[Slots.io[k]].visible = false;
    }
  RespChart->update();
  chartio->update();
  audiochart->update();
}

Qt::CursorShape TFTopBin::ChartCursor() const { return RespChart->cursor().shape(); }

void CreateTopPanel(TFittingFrm& screen, int side, TFTopBin*& panel) {
  // A panel that already exists is reused. A new one has no parent, so the caller has to put it in
  // place.
  if (!panel) panel = new TFTopBin(screen, nullptr);
  panel->FormCreate();
  // Comes second because the translation and the targets use the series and axes that FormCreate
  // sets up.
  panel->SetupSide(side);
}

}  // namespace fitting::screens
