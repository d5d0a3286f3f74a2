// The top panel of a side: product text, memory list, the side's command
// buttons, the autofit rule and the page with the response, input-output and
// audiogram charts. Every command first makes its side the current side.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "chart.h"
#include "chart_sink.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace fitting {
class FittingState;
}

namespace fitting::screens {

class TFittingFrm;
class TFTopBin;

// A chart of the top panel: the chart painted on the widget, the mouse
// handed to the panel's handlers.
class TopChart : public QWidget {
 public:
  TopChart(TFTopBin& panel, QWidget* parent, const char* name);
  charts::Chart& chart() { return chart_; }
  const charts::Chart& chart() const { return chart_; }
  QRectF ChartRect() const { return QRectF(rect()); }
  // Paints the chart as shown into an image of the widget's size.
  QImage Render() const;
  std::function<void(QPainter&, const QRectF&)> afterDraw;
  std::function<void(QMouseEvent*)> mouseDown, mouseMove, mouseUp;
  std::function<void()> mouseLeave;
  std::function<void()> resized;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TFTopBin& panel_;
  charts::Chart chart_;
};

// A colour swatch of a chart legend: a rectangle in a pen and a brush colour.
class LegendShape : public QWidget {
 public:
  LegendShape(QWidget* parent, const char* name);
  QColor pen = Qt::black;
  QColor brush = Qt::white;
  void SetColors(const QColor& penColor, const QColor& brushColor);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The response chart's series by name.
struct ResponseSeriesIndex {
  int respMin = -1, respMax = -1;
  std::array<int, 3> targ{-1, -1, -1};
  int ucl = -1, htl = -1;
};
// The audiogram chart's series by name.
struct AudiogramSeriesIndex {
  int min = -1, max = -1, mid = -1, htlR = -1, htlL = -1, bclR = -1, bclL = -1, uclR = -1, uclL = -1;
};

class TFTopBin : public QWidget {
 public:
  static constexpr int kDesignWidth = 391;
  static constexpr int kDesignHeight = 284;
  // The line along the full-on gain band's lower edge (a TColor).
  static constexpr uint32_t kFullOnEdgeColor = 0x808080;

  TFTopBin(TFittingFrm& screen, QWidget* parent);

  int Side = 0;
  int LastDragX = 0, LastDragY = 0;
  double WidthFactor = 1.0, HeightFactor = 1.0;
  bool ListFilled = false;
  bool BandTool = false;

  void FormCreate();
  void SetupSide(int side);
  void TranslateTopPanel();
  void FormShow();
  void FormResize();
  void UpdateAutofitButton();
  void FillMemoryList();

  // Handlers.
  void rg_memsClick();
  void btn_readClick();
  void btn_writeClick();
  void btn_autofitClick();
  void btn_undoClick();
  void btn_redoClick();
  void btn_wizardClick();
  void btn_muteClick();
  void btn_af2Click();
  void lu_autofittoCloseUp();
  void lu_tipsChange();
  void pg_ctrlChange();

  // Response chart.
  void DrawTargets(bool withAudiogram);
  void DrawFOG();
  void rb_outputgainClick();
  void RespChartMouseDown(int x, int y);
  void RespChartMouseMove(int x, int y, bool leftDown);
  void RespChartMouseUp();
  void RespChartAfterDraw(QPainter& painter, const QRectF& rect);
  void lbl_UCLDblClick();
  void lbl_HTLClick();
  // Paints the symbols of the bone-conduction and UCL series.
  static void PaintBoneLeft(QPainter& p, QPointF at);
  static void PaintBoneRight(QPainter& p, QPointF at);
  static void PaintUcl(QPainter& p, QPointF at);

  // The memory list's items and its selection (-1 none).
  int MemoryItemCount() const;
  int MemoryItemIndex() const;
  void SetMemoryItemIndex(int index);
  QString MemoryItemText(int index) const;
  // The chosen autofit rule's id; -1 without rules.
  int RuleId() const;
  bool SelectRule(int id);
  // Repaints the three charts.
  void RepaintCharts();
  Qt::CursorShape ChartCursor() const;

  TopChart* RespChart = nullptr;
  TopChart* chartio = nullptr;
  TopChart* audiochart = nullptr;
  ResponseSeriesIndex Resp;
  AudiogramSeriesIndex Aud;
  graphs::ResponseChartSlots Slots;
  graphs::TopPanelSlots PanelSlots;

  QLabel *lbl_side = nullptr, *lbl_prod = nullptr, *lbl_Memory = nullptr, *lbl_autofitto = nullptr,
         *lbl_autofit2 = nullptr, *lbl_sim = nullptr, *lbl_sn = nullptr, *lbl_UCL = nullptr, *lbl_HTL = nullptr;
  QToolButton *img_burnInd = nullptr, *btn_read = nullptr, *btn_autofit = nullptr, *btn_wizard = nullptr,
              *btn_undo = nullptr, *btn_write = nullptr, *btn_mute = nullptr, *btn_redo = nullptr,
              *btn_viewset1 = nullptr, *btn_viewset2 = nullptr, *btn_memmanage = nullptr;
  QComboBox* lu_autofitto = nullptr;
  QComboBox* lu_tips = nullptr;
  QCheckBox* cb_oe = nullptr;
  QWidget* rg_mems = nullptr;
  QButtonGroup* memGroup = nullptr;
  std::vector<QRadioButton*> memButtons;
  QTabWidget* pg_ctrl = nullptr;
  QRadioButton *rb_gain = nullptr, *rb_output = nullptr;
  // The response chart's legend: per input level a label with the target's
  // and the response's swatch; the DSL curves' labels with theirs.
  QLabel *lbl_targ_resp1 = nullptr, *lbl_targ_resp2 = nullptr, *lbl_targ_resp3 = nullptr;
  LegendShape *shape_t0 = nullptr, *shape_r0 = nullptr, *shape_t1 = nullptr, *shape_R1 = nullptr, *shape_t2 = nullptr,
              *shape_r2 = nullptr, *Shape_UCL = nullptr, *Shape_HTL = nullptr;
  // The input-output chart's legend, one row per curve.
  QLabel *Label58 = nullptr, *Label59 = nullptr, *Label60 = nullptr, *Label1 = nullptr;
  LegendShape *Shape12 = nullptr, *Shape13 = nullptr, *Shape14 = nullptr, *Shape1 = nullptr;
  std::array<LegendShape*, 4> IOLegendShapes{};
  // The frames the response and audiogram charts sit in; the serial box.
  QFrame *pnl_Back = nullptr, *pnl_back2 = nullptr, *pnl_SN = nullptr;
  QLabel* lbl_SNTitle = nullptr;
  QPushButton* btn_af2 = nullptr;
  QToolButton *btn_JXQ = nullptr, *btn_edit_audiogram = nullptr, *btn_loadrec = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void ApplyAxis();
  void PlaceChartControls();
  void PlaceLegend();
  void PlaceSerialBox();
  void ShowSideTip();
  void FillRules(int keep);
  void ClickSide();
  bool Feature(int n) const;
  bool HasAudiogram() const;

  TFittingFrm& screen_;
  FittingState& s_;
  bool shownOnce_ = false;
};

// Makes the side's top panel, or sets up the one it has again.
void CreateTopPanel(TFittingFrm& screen, int side, TFTopBin*& panel);

}  // namespace fitting::screens
