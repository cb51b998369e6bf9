// ILineManufacturerImpl: the common base of the vendor adapters.
//
// The orchestrator holds one adapter through this interface and never sees the vendor behind it.
// The base owns the capture thread that records the studio's music (device type 3) through a
// QxAudioInWorker; the adapters mix that audio into the microphone frames they send.
//
// Threads: every operation is called on the main thread; StartCaptureThread/StopCaptureThread are
// also called from the vendor's audio thread, so they are serialised by m_captureMutex. Signals are
// emitted from vendor threads too and reach the orchestrator queued.
#pragma once

#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QxAudioInWorker;

class ILineManufacturerImpl : public QObject {
    Q_OBJECT
public:
    ILineManufacturerImpl();
    ~ILineManufacturerImpl() override;

    virtual void SetVacAudioDevice(int type, const QString& device_id, const QString& device_name);
    virtual void SetAudioDevice(int type, const QString& device_id, const QString& device_name);
    virtual void MuteAudioDevice(int type, bool muted);
    virtual void Init();
    virtual void UnInit();
    virtual void JoinChannel(const QString& token, const QString& channelId, const QString& uname,
                             const QString& uid);
    virtual void LeaveChannel();
    virtual void SetUserRole(int role);
    virtual void SetNewToken(const QString& token);
    virtual void EnableAec(bool enabled);
    virtual void EnableNs(bool enabled);
    virtual void StartCaptureThread();
    virtual void StopCaptureThread();

    void SetLineConfig(const QVariantMap& config);
    QVariant GetLineParameter(const QString& key);

signals:
    void SigInited(bool inited);
    void SigUnInited();
    void SigJoinedChannel(bool ret, QString uid);
    void SigLeavedChannel(bool ret);
    void SigAudioVolumeIndication(QString uid, uint volume);
    void SigMuteAudioDeviceResult(bool isrecord, bool mute, bool success);
    void SigRequestToken(QString oldtoken);
    void SigUserArrive(qint64 user_id);
    void SigUserLeave(qint64 user_id);

protected:
    // Chooses the device the capture thread records (device type 3); serialised with the start and
    // stop of the capture thread, which read it from the vendor's audio thread.
    void SetCaptureDevice(const QString& device_id, const QString& device_name);
    // What both adapters do with each recorded 10 ms frame once the recording is known to be unmuted
    // (vendor's audio thread): follow the frame's format, then mix one captured music block into it.
    // A format change restarts the capture on the main thread, since the restart waits for the
    // capture thread for seconds; no block is mixed until the worker has the frame's format.
    // `adapterName` names the adapter in the format-change log line.
    void MixCapturedMusic(const char* adapterName, int16_t* samples, int samplesPerChannel, int channels,
                          int sampleRate);

    QThread m_captureThread;
    std::unique_ptr<QxAudioInWorker> m_captureWorker;
    QReadWriteLock m_lock;  // guards m_config here and the subclasses' devices and mute states
    QVariantMap m_config;

private:
    // Queued by name from the vendor's audio thread: Qt then copies the arguments in its own code. A
    // lambda's captures would be written on that thread and read on the main one with only Qt's
    // locking between, which ThreadSanitizer does not see (Debian's Qt is not instrumented).
    Q_INVOKABLE void RestartCaptureWithFormat(int channels, int sampleRate, int samplesPerFrame);

    std::atomic<bool> m_formatRestartQueued{false};  // a restart is on its way to the main thread
    // Serialises StartCaptureThread/StopCaptureThread across threads. A standard mutex, so that
    // ThreadSanitizer sees it (Debian's Qt is not instrumented).
    std::mutex m_captureMutex;
};
