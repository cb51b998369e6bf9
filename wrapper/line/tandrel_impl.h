// TandrelImpl: the line orchestrator.
//
// Holds the state of the line (adapter, channel, devices, mute states, processing flags), fetches
// the line configuration before each join, creates the vendor adapter it names through the
// VendorRegistry, replays the stored settings into it and passes its events on. Replaced adapters
// are retired and deleted 120 to 150 s later by the purge timer.
//
// Main thread only: adapters' signals arrive queued.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QReadWriteLock>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <functional>

class ILineManufacturerImpl;

class TandrelImpl : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // `purgeIntervalMs` and `clock` exist so that tests can run the retirement in seconds.
    explicit TandrelImpl(int purgeIntervalMs = 30000, Clock clock = &QDateTime::currentDateTime);
    ~TandrelImpl() override;

    void SetAudioDevice(bool use_vac, int type, const QString& device_id, const QString& device_name);
    void MuteAudioDevice(int type, bool mute);

    // For tests and diagnostics.
    ILineManufacturerImpl* CurrentAdapter() const { return m_impl.data(); }
    int JoinState() const { return m_joinState; }
    int RetiredCount() const { return m_retired.size(); }

public slots:
    virtual void Init();
    virtual void UnInit();
    virtual void JoinChannel(const QString& token, const QString& channelId, const QString& uname,
                             bool is_use_vac, const QString& uid = QString());
    virtual void LeaveChannel();
    virtual void SetUserRole(int role);
    virtual void SetNewToken(const QString& token);
    virtual void EnableAec(bool enabled);
    virtual void EnableNs(bool enabled);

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

private slots:
    void OnLineManufactorInited(bool inited);
    void OnJoinedChannel(bool ret, QString uid);
    void OnLeavedChannel(bool ret);
    void deleteLineImpls();

private:
    void GetLineConfig();
    void ParseJsonLineConfig(const QString& body);
    void OnGetLineConfigError(const QString& msg);
    void InitTandrelImpl();
    void CleanManufacturerImpl(bool deferred);
    void SetAudioDeviceIds(bool use_vac);
    void SetManufacturerAudioDevice(bool use_vac, int type, const QString& device_id,
                                    const QString& device_name);
    void SetupAudioDeviceMuteState(int type);

    QPointer<ILineManufacturerImpl> m_impl;
    QString m_lastManufacturer;
    // In retirement order; a guarded pointer is no map key, since it turns null when its adapter goes.
    QList<QPair<QPointer<ILineManufacturerImpl>, QDateTime>> m_retired;
    QVariantMap m_config;
    QReadWriteLock m_lock;  // guards m_devices, m_muteStates, m_aec, m_ns
    QMap<int, QPair<QString, QString>> m_devices;
    QMap<int, bool> m_muteStates;
    bool m_aec = false;
    bool m_ns = false;
    QString m_channelId;
    QString m_token;
    QString m_uid;
    QString m_uname;
    int m_joinState = 0;
    QTimer m_purgeTimer;
    Clock m_clock;
};
