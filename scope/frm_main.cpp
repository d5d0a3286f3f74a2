/*
 * Builds the capture window and connects the sound source, the analyser and the scope. Arriving
 * samples go straight into the analyser, which calls back during the push for each block with a
 * peak; those results are only counted. A 750 ms timer turns the count into the peak text and the
 * cursor, while the scope fetches the spectrum on its own ticker. Pausing holds the picture and
 * ignores peak results, but samples keep flowing into the analyser. Once input is lost, hasInput_
 * stays false and the no-input message remains.
 */
#include "frm_main.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QStyle>

#include <cmath>

#include "scope_view.h"

namespace scope {
namespace {

const QString kSearching = QStringLiteral("Peak:\r\nSearching");
const QString kNoInput = QStringLiteral("No audio input device was found.");

QPushButton* pictureButton(QWidget* parent, const char* name, QStyle::StandardPixmap picture, const char* accessible) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setIcon(parent->style()->standardIcon(picture));
  button->setIconSize(QSize(24, 24));
  button->setAccessibleName(QString::fromLatin1(accessible));
  return button;
}

}  // namespace

Tfrm_main::Tfrm_main(SampleSource& source, Clock& clock, QWidget* parent)
    : QWidget(parent),
      source_(source),
      analyser_([this](double f) { SpectrumFrequency(f); }),
      tmr1_(clock.createTicker()) {
  setObjectName(QStringLiteral("frm_main"));
  setWindowTitle(QStringLiteral("Real Time Analyser"));
  setMinimumSize(475, 350);
  resize(640, 420);

  auto* pnl_left = new QFrame(this);
  pnl_left->setObjectName(QStringLiteral("pnl_left"));
  pnl_left->setFrameShape(QFrame::StyledPanel);
  scope_ = new ScopeView(
      clock,
      [this](std::vector<float>& channel) {
        // Without input the channel is emptied, so a refresh draws no curve instead of the
        // spectrum of a silent analyser.
        if (hasInput_)
          analyser_.spectrum(channel);
        else
          channel.clear();
      },
      pnl_left);
  scope_->setObjectName(QStringLiteral("scope"));
  auto* leftLayout = new QVBoxLayout(pnl_left);
  leftLayout->setContentsMargins(2, 2, 2, 2);
  leftLayout->addWidget(scope_);

  auto* pnl_right = new QFrame(this);
  pnl_right->setObjectName(QStringLiteral("pnl_right"));
  pnl_right->setFixedWidth(130);

  pnl_max_ = new QLabel(kSearching, pnl_right);
  pnl_max_->setObjectName(QStringLiteral("pnl_max"));
  pnl_max_->setFrameShape(QFrame::Panel);
  pnl_max_->setFrameShadow(QFrame::Sunken);
  pnl_max_->setAlignment(Qt::AlignCenter);
  pnl_max_->setWordWrap(true);
  pnl_max_->setMinimumHeight(56);
  QFont bold = pnl_max_->font();
  bold.setBold(true);
  pnl_max_->setFont(bold);

  sld_Gain_ = new QSlider(Qt::Vertical, pnl_right);
  sld_Gain_->setObjectName(QStringLiteral("sld_Gain"));
  sld_Gain_->setRange(1, 15);
  sld_Gain_->setValue(6);
  sld_Gain_->setToolTip(QStringLiteral("Graph Scale"));
  sld_Gain_->setTickPosition(QSlider::NoTicks);

  btn_pause_ = pictureButton(pnl_right, "btn_pause", QStyle::SP_MediaPause, "Pause");
  btn_play_ = pictureButton(pnl_right, "btn_play", QStyle::SP_MediaPlay, "Play");
  // Matches Paused being false at the start: only pause can be pressed.
  btn_play_->setEnabled(false);

  auto* img_logo = new QLabel(pnl_right);
  img_logo->setObjectName(QStringLiteral("img_logo"));
  img_logo->hide();

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btn_pause_);
  buttons->addWidget(btn_play_);
  auto* rightLayout = new QVBoxLayout(pnl_right);
  rightLayout->setContentsMargins(4, 4, 4, 4);
  rightLayout->addWidget(pnl_max_);
  rightLayout->addWidget(sld_Gain_, 1, Qt::AlignHCenter);
  rightLayout->addLayout(buttons);
  rightLayout->addWidget(img_logo);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(pnl_left, 1);
  layout->addWidget(pnl_right);

  connect(sld_Gain_, &QSlider::valueChanged, this, [this] { sld_GainChange(); });
  // A mouse release runs btn_MouseUp before the click (see eventFilter); a
  // click from the keyboard takes the same two steps so the buttons never
  // end up both disabled or both enabled.
  for (QPushButton* button : {btn_pause_, btn_play_}) button->installEventFilter(this);
  // The order matters: btn_MouseUp reads Paused as it was before the click, and the click handler
  // then changes it.
  connect(btn_pause_, &QPushButton::clicked, this, [this] {
    btn_MouseUp();
    btn_pauseClick();
  });
  connect(btn_play_, &QPushButton::clicked, this, [this] {
    btn_MouseUp();
    btn_playClick();
  });

  // The slider got its value before the signal was connected, so the scale is applied here by
  // hand.
  sld_GainChange();
  tmr1_->onTick = [this] { tmr1Timer(); };
  tmr1_->start(kPeakIntervalMs);

  // Started last, because the source's callbacks use the scope, the label and the analyser.
  hasInput_ = source_.start(*this);
  if (!hasInput_) showNoInput();
}

// Runs while the members and child widgets still exist. The source is only referenced and may live
// longer, so it must let go of this sink here.
Tfrm_main::~Tfrm_main() {
  tmr1_->stop();
  source_.stop();
}

int Tfrm_main::yMaximumForPosition(int position) {
  const double g = GainScaleTable.at(position - 1);
  return static_cast<int>(std::lround((std::log10((g + 2) / 2) - 0.08) * 8000));
}

void Tfrm_main::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Not when the window system merely uncovers it, e.g. after minimising.
  if (!event->spontaneous()) FormShow();
}

// Puts the gain back to 6 each time the program shows the window. setValue signals only on a
// change, hence the explicit call after it.
void Tfrm_main::FormShow() {
  sld_Gain_->setValue(6);
  sld_GainChange();
  scope_->setTitle(QStringLiteral("Veltaro Sound Capture Beta"));
}

void Tfrm_main::sld_GainChange() { scope_->setYMaximum(yMaximumForPosition(sld_Gain_->value())); }

void Tfrm_main::btn_pauseClick() {
  Paused = true;
  scope_->setHold(true);
}

void Tfrm_main::btn_playClick() {
  Paused = false;
  scope_->setHold(false);
}

// Expects Paused from before the click. While running it is false, so pause is disabled and play
// enabled, and btn_pauseClick then sets it to true.
void Tfrm_main::btn_MouseUp() {
  btn_pause_->setEnabled(Paused);
  btn_play_->setEnabled(!Paused);
}

bool Tfrm_main::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QPushButton*>(watched);
  if ((button == btn_pause_ || button == btn_play_) && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !button->isEnabled()) return false;
    // Taken over from the button: btn_MouseUp may disable it, after which it
    // would no longer click.
    const bool clicks = button->isDown() && button->rect().contains(mouse->position().toPoint());
    // The button never sees this release, so it has to be raised here or it would stay pressed.
    button->setDown(false);
    btn_MouseUp();
    if (clicks) button == btn_pause_ ? btn_pauseClick() : btn_playClick();
    // Keeps the release from the button. Otherwise its clicked signal could run the same steps a
    // second time, with Paused already changed.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Exact comparison works because results are bin centres, multiples of 7.8125 Hz that a double
// holds exactly. A different bin does not clear the count: 1000, 1000, 1007.8125, 1000 counts one
// repeat, since only neighbouring results are compared.
void Tfrm_main::SpectrumFrequency(double f) {
  if (Paused) return;
  if (f == LastPeakFrequency) ++PeakRepeatCount;
  LastPeakFrequency = f;
}

// An interval holds about 187 blocks (16000 * 0.75 / 64), so more than 100 repeats means over half
// of them agreed with the one before. The count restarts on each tick, paused or not.
void Tfrm_main::tmr1Timer() {
  tmr1_->stop();
  if (!Paused && hasInput_) {
    if (PeakRepeatCount <= kStablePeakRepeats) {
      setPeakText(kSearching, false);
      scope_->setCursorVisible(false);
    } else {
      setPeakText(QStringLiteral("Peak:\r\n%1Hz").arg(static_cast<long long>(std::trunc(LastPeakFrequency))), true);
      // On the scope's axis, which counts analyser bins, not hertz.
      scope_->setCursorX(LastPeakFrequency * SpectrumAnalyser::kSize / kSampleRate);
      // The scope still draws no cursor below bin 90, about 703 Hz: a 440 Hz tone, nearest bin 56,
      // appears in the text only.
      scope_->setCursorVisible(true);
      scope_->setCursorName(QStringLiteral("Peak Value"));
    }
  }
  tmr1_->start(kPeakIntervalMs);
  PeakRepeatCount = 0;
}

void Tfrm_main::samplesArrived(std::span<const int16_t> samples) { analyser_.push(samples); }

// The flag goes first, so later refreshes and ticks cannot replace the message.
void Tfrm_main::sourceLost() {
  hasInput_ = false;
  showNoInput();
}

// The channel is cleared directly because a held scope would not refresh itself empty.
void Tfrm_main::showNoInput() {
  analyser_.reset();
  scope_->clearChannel();
  scope_->setCursorVisible(false);
  setPeakText(kNoInput, false);
}

void Tfrm_main::setPeakText(const QString& text, bool bold) {
  QFont font = pnl_max_->font();
  font.setBold(bold);
  pnl_max_->setFont(font);
  pnl_max_->setText(text);
}

}  // namespace scope
