// ILineManufacturerImpl: what every vendor adapter shares — the per-vendor configuration store and
// the capture thread that records the studio's music through a QxAudioInWorker.
//
// The adapter lives on the main thread. The capture thread ("line-capture") runs the worker's
// recording loop; StartCaptureThread/StopCaptureThread are called from the main thread and from the
// vendor's audio thread and are serialised by m_captureMutex. The capture thread itself never takes
// that mutex, so waiting for it while holding the mutex cannot deadlock.
#include "wrapper/vendors/i_line_manufacturer_impl.h"

#include <util/base.h>

#include <QReadLocker>
#include <QWriteLocker>

#include "wrapper/vendors/music_mixer.h"
#include "wrapper/vendors/qx_audio_in_worker.h"

namespace {
constexpr unsigned long kCaptureStopWaitMs = 3000;
}

ILineManufacturerImpl::ILineManufacturerImpl() : m_captureWorker(std::make_unique<QxAudioInWorker>()) {
    m_captureThread.setObjectName(QStringLiteral("line-capture"));
    m_captureWorker->moveToThread(&m_captureThread);
    // doWork is a private slot of the worker, so it is reached through the meta-object.
    connect(&m_captureThread, SIGNAL(started()), m_captureWorker.get(), SLOT(doWork()), Qt::QueuedConnection);
}

ILineManufacturerImpl::~ILineManufacturerImpl() {
    blockSignals(true);
    disconnect(this, nullptr, nullptr, nullptr);
    ILineManufacturerImpl::StopCaptureThread();
    // The worker goes only after its thread has stopped.
    m_captureWorker.reset();
}

void ILineManufacturerImpl::SetVacAudioDevice(int, const QString&, const QString&) {}

void ILineManufacturerImpl::SetAudioDevice(int, const QString&, const QString&) {}

void ILineManufacturerImpl::MuteAudioDevice(int, bool) {}

void ILineManufacturerImpl::Init() {}

void ILineManufacturerImpl::UnInit() {}

void ILineManufacturerImpl::JoinChannel(const QString&, const QString&, const QString&, const QString&) {}

void ILineManufacturerImpl::LeaveChannel() {}

void ILineManufacturerImpl::SetUserRole(int) {}

void ILineManufacturerImpl::SetNewToken(const QString&) {}

void ILineManufacturerImpl::EnableAec(bool) {}

void ILineManufacturerImpl::EnableNs(bool) {}

void ILineManufacturerImpl::StartCaptureThread() {
    std::lock_guard<std::mutex> locker(m_captureMutex);
    if (m_captureWorker->deviceId().isEmpty()) {
        return;
    }
    blog(LOG_INFO, "QXINFO:ILineManufacturerImpl StartCaptureThread");
    if (m_captureThread.isRunning() && !m_captureThread.isFinished()) {
        return;
    }
    m_captureWorker->setPcmFileName(QStringLiteral("line-music"));
    m_captureWorker->init();
    m_captureThread.start(QThread::InheritPriority);
}

void ILineManufacturerImpl::StopCaptureThread() {
    std::lock_guard<std::mutex> locker(m_captureMutex);
    blog(LOG_INFO, "QXINFO:ILineManufacturerImpl StopCaptureThread");
    if (!m_captureThread.isRunning()) {
        return;
    }
    m_captureWorker->uninit();
    m_captureThread.quit();
    // Every step of the recording is bounded or woken by the stop, so the thread ends well within
    // the wait. It is never terminated: a cancelled thread would leave the device open, calling a
    // worker that is gone.
    if (!m_captureThread.wait(kCaptureStopWaitMs)) {
        blog(LOG_WARNING, "QXWARN:ILineManufacturerImpl StopCaptureThread still running after %lu ms",
             kCaptureStopWaitMs);
        m_captureThread.wait();
    }
}

void ILineManufacturerImpl::SetCaptureDevice(const QString& device_id, const QString& device_name) {
    std::lock_guard<std::mutex> locker(m_captureMutex);
    m_captureWorker->setDeviceId(device_id, device_name);
}

void ILineManufacturerImpl::SetLineConfig(const QVariantMap& config) {
    QWriteLocker locker(&m_lock);
    if (!m_config.isSharedWith(config)) {
        m_config = config;
    }
}

QVariant ILineManufacturerImpl::GetLineParameter(const QString& key) {
    QReadLocker locker(&m_lock);
    // value() rather than operator[]: a lookup must not add entries to the stored map.
    const QString name = m_config.value(QStringLiteral("manufacturer")).toString();
    return m_config.value(name).toMap().value(key);
}

void ILineManufacturerImpl::MixCapturedMusic(const char* adapterName, int16_t* samples, int samplesPerChannel,
                                             int channels, int sampleRate) {
    if (m_captureWorker->channelNum() != channels || m_captureWorker->samplesPerSec() != sampleRate ||
        m_captureWorker->samplesPerFrame() != samplesPerChannel) {
        if (!m_formatRestartQueued.exchange(true)) {
            blog(LOG_INFO, "QXINFO:%s onRecordAudioFrame ch: %d, samplespersec: %d, semples: %d", adapterName,
                 channels, sampleRate, samplesPerChannel);
            QMetaObject::invokeMethod(
                this,
                [this, channels, sampleRate, samplesPerChannel] {
                    RestartCaptureWithFormat(channels, sampleRate, samplesPerChannel);
                },
                Qt::QueuedConnection);
        }
        return;
    }
    if (m_captureWorker->deviceId().isEmpty()) {
        return;
    }
    CapturedBlock block;
    if (!m_captureWorker->popCapturedData(block)) {
        return;
    }
    MixMusicBlock(samples, static_cast<size_t>(samplesPerChannel) * static_cast<size_t>(channels), channels,
                  reinterpret_cast<const int16_t*>(block.samples.constData()),
                  static_cast<size_t>(block.samples.size()) / sizeof(int16_t), block.channels);
}

void ILineManufacturerImpl::RestartCaptureWithFormat(int channels, int sampleRate, int samplesPerFrame) {
    // A capture stopped meanwhile (a leave) stays stopped; its next start takes the new format.
    const bool wasRunning = m_captureThread.isRunning();
    StopCaptureThread();
    m_captureWorker->setChannelNum(channels);
    m_captureWorker->setSamplesPerSec(sampleRate);
    m_captureWorker->setSamplesPerFrame(samplesPerFrame);
    if (wasRunning) {
        StartCaptureThread();
    }
    m_formatRestartQueued.store(false);
}
