#include "audio_input.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

#include <cstring>

namespace scope {

AudioInput::AudioInput(QObject* parent) : QObject(parent), devices_(new QMediaDevices(this)) {
  // A device unplugged while capturing may only show up as a change of the
  // device list, not as an error of the stream.
  connect(devices_, &QMediaDevices::audioInputsChanged, this, [this] {
    if (!source_) return;
    for (const QAudioDevice& d : QMediaDevices::audioInputs())
      if (d.id() == device_.id()) return;
    lose();
  });
}

AudioInput::~AudioInput() { stop(); }

bool AudioInput::start(SampleSink& sink) {
  stop();
  device_ = QMediaDevices::defaultAudioInput();
  if (device_.isNull()) return false;

  QAudioFormat format;
  format.setSampleRate(kSampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  source_ = std::make_unique<QAudioSource>(device_, format);
  stream_ = source_->start();
  if (!stream_ || source_->error() != QAudio::NoError) {
    source_.reset();
    stream_ = nullptr;
    return false;
  }
  sink_ = &sink;
  connect(stream_, &QIODevice::readyRead, this, &AudioInput::readAvailable);
  connect(source_.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
    // Not from inside the stream's own signal: losing it deletes the stream.
    if (state == QAudio::StoppedState && source_ && source_->error() != QAudio::NoError)
      QMetaObject::invokeMethod(this, &AudioInput::lose, Qt::QueuedConnection);
  });
  return true;
}

void AudioInput::stop() {
  if (source_) {
    source_->disconnect(this);
    if (stream_) stream_->disconnect(this);
    source_->stop();
  }
  source_.reset();
  stream_ = nullptr;
  sink_ = nullptr;
  oddByte_ = false;
}

void AudioInput::readAvailable() {
  if (!stream_ || !sink_) return;
  const QByteArray bytes = stream_->readAll();
  if (bytes.isEmpty()) return;
  // Reads need not end on a sample boundary; carry an odd byte over.
  QByteArray data;
  if (oddByte_) data.append(pendingByte_);
  data.append(bytes);
  oddByte_ = data.size() % 2 != 0;
  if (oddByte_) pendingByte_ = data.back();
  const qsizetype count = data.size() / 2;
  buffer_.resize(count);
  std::memcpy(buffer_.data(), data.constData(), count * 2);
  sink_->samplesArrived(buffer_);
}

void AudioInput::lose() {
  SampleSink* sink = sink_;
  if (!sink) return;
  stop();
  sink->sourceLost();
}

}  // namespace scope
