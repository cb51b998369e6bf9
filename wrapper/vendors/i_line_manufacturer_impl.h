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

    QThread m_captureThread;
    std::unique_ptr<QxAudioInWorker> m_captureWorker;
    QReadWriteLock m_lock;  // guards m_config here and the subclasses' devices and mute states
    QVariantMap m_config;

private:
    // Serialises StartCaptureThread/StopCaptureThread across threads. A standard mutex, so that
    // ThreadSanitizer sees it (Debian's Qt is not instrumented).
    std::mutex m_captureMutex;
};
