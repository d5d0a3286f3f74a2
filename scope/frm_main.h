#pragma once
// The sound capture window: the spectrum scope on the left; the peak report,
// the gain slider and the pause and play buttons on the right.

#include <QWidget>

#include <array>
#include <memory>
#include <vector>

#include "sample_source.h"
#include "peak_analyser.h"
#include "ticker.h"

class QLabel;
class QPushButton;
class QSlider;

namespace scope {

class ScopeView;

class Tfrm_main : public QWidget, private SampleSink {
  Q_OBJECT
 public:
  // Scale factors of the gain slider's positions 1 to 15.
  static constexpr std::array<double, 15> GainScaleTable = {0.75, 1, 1.25, 1.5, 1.75, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20};
  static constexpr int kPeakIntervalMs = 750;
  // More equal frequency results than this within one interval make a peak.
  static constexpr int kStablePeakRepeats = 100;

  Tfrm_main(SampleSource& source, Clock& clock, QWidget* parent = nullptr);
  ~Tfrm_main() override;

  // The Y maximum that slider position asks for (before the scope's floor).
  static int yMaximumForPosition(int position);

  void FormShow();
  void sld_GainChange();
  void btn_pauseClick();
  void btn_playClick();
  void btn_MouseUp();
  void SpectrumFrequency(double f);
  void tmr1Timer();

  bool paused() const { return Paused; }
  bool hasInput() const { return hasInput_; }
  double lastPeakFrequency() const { return LastPeakFrequency; }
  int peakRepeatCount() const { return PeakRepeatCount; }
  ScopeView* scopeView() const { return scope_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void samplesArrived(std::span<const int16_t> samples) override;
  void sourceLost() override;
  void showNoInput();
  void setPeakText(const QString& text, bool bold);

  SampleSource& source_;
  SpectrumAnalyser analyser_;
  std::unique_ptr<Ticker> tmr1_;
  ScopeView* scope_ = nullptr;
  QLabel* pnl_max_ = nullptr;
  QSlider* sld_Gain_ = nullptr;
  QPushButton* btn_pause_ = nullptr;
  QPushButton* btn_play_ = nullptr;

  bool Paused = false;
  bool hasInput_ = false;
  double LastPeakFrequency = 0;
  int PeakRepeatCount = 0;
};

}  // namespace scope
