#include "kinoro/app/audio_output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kinoro::app {
namespace {

// The sink pulls from this device; every read runs the render callback. The scratch
// block is sized at start, so reads never allocate.
class PullDevice final : public QIODevice {
 public:
  PullDevice(int channels, std::int64_t scratchFrames, AudioOutput::Render render)
      : channels_(channels),
        scratch_(static_cast<std::size_t>(scratchFrames) * static_cast<std::size_t>(channels)),
        render_(std::move(render)) {}

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return static_cast<qint64>(scratch_.size() * sizeof(float)) + QIODevice::bytesAvailable();
  }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 frameBytes = static_cast<qint64>(sizeof(float)) * channels_;
    const std::int64_t capacity = static_cast<std::int64_t>(scratch_.size()) / channels_;
    std::int64_t wanted = maxSize / frameBytes;
    qint64 written = 0;
    while (wanted > 0 && capacity > 0) {
      const std::int64_t frames = std::min(wanted, capacity);
      render_(scratch_.data(), frames);
      const qint64 bytes = frames * frameBytes;
      std::memcpy(data + written, scratch_.data(), static_cast<std::size_t>(bytes));
      written += bytes;
      wanted -= frames;
    }
    return written;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  int channels_;
  std::vector<float> scratch_;
  AudioOutput::Render render_;
};

// QAudioSink on a thread of its own with its own event loop. In pull mode Qt's PulseAudio
// sink feeds the stream from a timer on the thread the sink lives on (one 20 ms period
// per tick, more at once when the stream wants them), so on the main thread a busy UI
// would starve it. A read that returns nothing idles the sink, so reads always fill.
class QtAudioOutput final : public AudioOutput {
 public:
  QtAudioOutput() {
    thread_.setObjectName(QStringLiteral("kinoro.audio"));
    thread_.start();
    home_.moveToThread(&thread_);
  }

  ~QtAudioOutput() override {
    stop();
    thread_.quit();
    thread_.wait();
  }

  bool start(double sampleRate, int channels, Render render) override {
    stop();
    if (!QCoreApplication::instance()) return false;
    if (!(sampleRate >= 1.0) || !std::isfinite(sampleRate) || sampleRate > 1e6 ||
        channels < 1 || channels > 2 || !render) {
      return false;
    }
    bool started = false;
    onThread([&] { started = openSink(sampleRate, channels, std::move(render)); });
    return started;
  }

  void stop() override {
    onThread([this] { closeSink(); });
  }

  void setVolume(float volume) override {
    const float v = clampedVolume(volume);
    onThread([this, v] {
      volume_ = v;
      if (sink_) sink_->setVolume(v);
    });
  }

 private:
  // Runs `work` on the sink's thread and waits for it.
  template <class F>
  void onThread(F&& work) {
    if (QThread::currentThread() == &thread_) {
      work();
      return;
    }
    QMetaObject::invokeMethod(&home_, std::forward<F>(work), Qt::BlockingQueuedConnection);
  }

  bool openSink(double sampleRate, int channels, Render render) {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return false;
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(std::lround(sampleRate)));
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) return false;
    // One second of scratch covers any read the sink makes.
    device_ = std::make_unique<PullDevice>(channels, std::max<std::int64_t>(format.sampleRate(), 4096),
                                           std::move(render));
    // Unbuffered: QIODevice would otherwise read ahead into a buffer of its own and add
    // latency between the clock and what is heard.
    device_->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    sink_ = std::make_unique<QAudioSink>(device, format);
    // About 30 ms of buffering: short enough that the sound follows a seek at once.
    sink_->setBufferSize(format.bytesForDuration(30000));
    sink_->setVolume(volume_);
    sink_->start(device_.get());
    if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
      closeSink();
      return false;
    }
    return true;
  }

  void closeSink() {
    if (sink_) {
      sink_->stop();
      sink_.reset();
    }
    if (device_) {
      device_->close();
      device_.reset();
    }
  }

  QThread thread_;
  QObject home_;
  std::unique_ptr<QAudioSink> sink_;
  std::unique_ptr<PullDevice> device_;
  float volume_ = 1.0f;
};

}  // namespace

std::unique_ptr<AudioOutput> makeSystemAudioOutput() { return std::make_unique<QtAudioOutput>(); }

}  // namespace kinoro::app
