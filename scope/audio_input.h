#pragma once
// The default audio input of the machine through Qt Multimedia, captured at
// 16 kHz, mono, 16-bit.

#include <QAudioDevice>
#include <QObject>

#include <memory>
#include <vector>

#include "sample_source.h"

class QAudioSource;
class QIODevice;
class QMediaDevices;

namespace scope {

class AudioInput final : public QObject, public SampleSource {
  Q_OBJECT
 public:
  explicit AudioInput(QObject* parent = nullptr);
  ~AudioInput() override;

  bool start(SampleSink& sink) override;
  void stop() override;

 private:
  void readAvailable();
  void lose();

  QMediaDevices* devices_;
  QAudioDevice device_;
  std::unique_ptr<QAudioSource> source_;
  QIODevice* stream_ = nullptr;
  SampleSink* sink_ = nullptr;
  std::vector<int16_t> buffer_;
  bool oddByte_ = false;
  char pendingByte_ = 0;
};

}  // namespace scope
