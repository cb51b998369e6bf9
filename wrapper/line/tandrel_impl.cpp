// TandrelImpl: the line orchestrator and its line-configuration fetch.
//
// Keeps what the studio chose (devices, mute states, echo cancellation, noise suppression) across
// adapters, asks the line-configuration service before every join which vendor serves the line,
// creates that vendor's adapter through the VendorRegistry and replays the stored choices into it.
// Adapters replaced by another vendor are retired (left, capture stopped, uninitialised) and
// deleted by the purge timer once they have been retired for more than 120 s.
//
// Main thread only: the executer calls it there, its timer ticks there and the adapters' signals
// arrive there queued. The lock exists for the stored choices; no adapter is called while it is held.
#include "wrapper/line/tandrel_impl.h"

#include <util/base.h>

#include <QReadLocker>
#include <QWriteLocker>

#include "wrapper/line/line_config_answer.h"
#include "wrapper/line/line_config_request.h"
#include "wrapper/shell/context_parameter.h"
#include "wrapper/vendors/i_line_manufacturer_impl.h"
#include "wrapper/vendors/vendor_registry.h"

namespace {

constexpr qint64 kRetirementMs = 120000;
constexpr int kRecordingType = 1;

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

void* Address(const QPointer<ILineManufacturerImpl>& impl) { return static_cast<void*>(impl.data()); }

}  // namespace

TandrelImpl::TandrelImpl(int purgeIntervalMs, Clock clock) : m_purgeTimer(this), m_clock(std::move(clock)) {
    m_purgeTimer.setInterval(purgeIntervalMs);
    m_purgeTimer.setSingleShot(false);
    connect(&m_purgeTimer, &QTimer::timeout, this, &TandrelImpl::deleteLineImpls);
    m_purgeTimer.start();
}

TandrelImpl::~TandrelImpl() {
    ILineManufacturerImpl* current = m_impl.data();
    CleanManufacturerImpl(false);
    // The orchestrator owns its adapters: the current one and those still waiting for the purge
    // go with it (their signals are already blocked and disconnected).
    delete current;
    for (const auto& retired : std::as_const(m_retired)) {
        delete retired.first.data();
    }
}

void TandrelImpl::Init() {
    blog(LOG_INFO, "QXINFO:TandrelImpl::Init");
    emit SigInited(true);
}

void TandrelImpl::UnInit() {
    blog(LOG_INFO, "QXINFO:TandrelImpl::UnInit");
    if (m_impl) {
        m_impl->UnInit();
    }
}

void TandrelImpl::JoinChannel(const QString& token, const QString& channelId, const QString& uname,
                              bool is_use_vac, const QString& uid) {
    const bool same = m_channelId == channelId && m_token == token && m_uid == uid;
    blog(LOG_INFO, "QXINFO:TandrelImpl::JoinChannel joined: %d, same: %d", m_joinState, same ? 1 : 0);
    m_channelId = channelId;
    m_token = token;
    m_uid = uid;
    m_uname = uname;
    if (m_joinState != 0) {
        if (same) {
            return;
        }
        if (m_impl) {
            m_impl->LeaveChannel();
        }
    }

    GetLineConfig();
    if (!m_impl) {
        return;
    }
    SetupAudioDeviceMuteState(kRecordingType);
    m_impl->Init();
    SetAudioDeviceIds(is_use_vac);
    SetupAudioDeviceMuteState(kRecordingType);
    bool aec = false;
    {
        QReadLocker locker(&m_lock);
        aec = m_aec;
    }
    m_impl->EnableAec(aec);
    m_joinState = 1;
    m_impl->JoinChannel(token, channelId, uname, uid);
}

void TandrelImpl::LeaveChannel() {
    blog(LOG_INFO, "QXINFO:TandrelImpl::LeaveChannel");
    if (m_impl) {
        m_impl->LeaveChannel();
        m_impl->StopCaptureThread();
    }
}

void TandrelImpl::SetUserRole(int role) {
    blog(LOG_INFO, "QXINFO:TandrelImpl::SetUserRole");
    if (m_impl) {
        m_impl->SetUserRole(role);
    }
}

void TandrelImpl::SetNewToken(const QString& token) {
    blog(LOG_INFO, "QXINFO:TandrelImpl::SetNewToken");
    if (m_impl) {
        m_impl->SetNewToken(token);
    }
}

void TandrelImpl::EnableAec(bool enabled) {
    blog(LOG_INFO, "QXINFO:TandrelImpl:EnableAec: %s", TrueFalse(enabled));
    {
        QWriteLocker locker(&m_lock);
        m_aec = enabled;
    }
    if (m_impl) {
        m_impl->EnableAec(enabled);
    }
}

void TandrelImpl::EnableNs(bool enabled) {
    blog(LOG_INFO, "QXINFO:TandrelImpl:EnableNs: %s", TrueFalse(enabled));
    {
        QWriteLocker locker(&m_lock);
        m_ns = enabled;
    }
    if (m_impl) {
        m_impl->EnableNs(enabled);
    }
}

void TandrelImpl::SetAudioDevice(bool use_vac, int type, const QString& device_id,
                                 const QString& device_name) {
    blog(LOG_INFO, "QXINFO:TandrelImpl::SetAudioDevice use_vac: %d", use_vac ? 1 : 0);
    {
        QWriteLocker locker(&m_lock);
        m_devices.insert(type, qMakePair(device_id, device_name));
    }
    SetManufacturerAudioDevice(use_vac, type, device_id, device_name);
}

void TandrelImpl::SetManufacturerAudioDevice(bool use_vac, int type, const QString& device_id,
                                             const QString& device_name) {
    blog(LOG_INFO, "QXINFO:TandrelImpl::SetManufacturerAudioDevice");
    if (!m_impl) {
        return;
    }
    if (use_vac) {
        m_impl->SetVacAudioDevice(type, device_id, device_name);
    } else {
        m_impl->SetAudioDevice(type, device_id, device_name);
    }
}

void TandrelImpl::SetAudioDeviceIds(bool use_vac) {
    QMap<int, QPair<QString, QString>> devices;
    {
        QReadLocker locker(&m_lock);
        devices = m_devices;
    }
    blog(LOG_INFO, "QXINFO:TandrelImpl::SetAudioDeviceIds, device_count: %d,         use_vac: %d",
         static_cast<int>(devices.size()), use_vac ? 1 : 0);
    // QMap iterates in ascending type order.
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        SetManufacturerAudioDevice(use_vac, it.key(), it.value().first, it.value().second);
    }
}

void TandrelImpl::MuteAudioDevice(int type, bool mute) {
    blog(LOG_INFO, "QXINFO:TandrelImpl::MuteAudioDevice");
    {
        QWriteLocker locker(&m_lock);
        m_muteStates.insert(type, mute);
    }
    if (m_impl) {
        m_impl->MuteAudioDevice(type, mute);
    }
}

void TandrelImpl::SetupAudioDeviceMuteState(int type) {
    bool muted = false;
    {
        QReadLocker locker(&m_lock);
        muted = m_muteStates.value(type, false);
    }
    blog(LOG_INFO, "QXINFO:TandrelImpl SetupAudioDeviceMuteState type: %d, muted: %d", type, muted ? 1 : 0);
    // Stores the state too, so a type without an entry gets one.
    MuteAudioDevice(type, muted);
}

void TandrelImpl::InitTandrelImpl() {
    const QString name = m_config.value(QStringLiteral("manufacturer")).toString();
    blog(LOG_INFO, "QXINFO:TandrelImpl::InitTandrelImpl manufacturer: %s, last: %s, impl: %p",
         qUtf8Printable(name), qUtf8Printable(m_lastManufacturer), Address(m_impl));
    bool changed = false;
    // Without an adapter the name is looked up again even when it equals the last one: an unknown
    // vendor in between must not leave the line without an adapter for good.
    if (!name.isEmpty() && (name != m_lastManufacturer || !m_impl)) {
        if (m_impl) {
            CleanManufacturerImpl(true);
        }
        m_impl = VendorRegistry::Instance().Create(name);
        changed = !m_impl.isNull();
    }
    if (!m_impl) {
        OnGetLineConfigError(QStringLiteral("lineManufacturerImpl nullptr"));
        return;
    }
    m_lastManufacturer = name;
    m_impl->SetLineConfig(m_config);
    if (changed) {
        blog(LOG_INFO, "QXINFO:TandrelImpl::InitTandrelImpl connectSignals");
        ILineManufacturerImpl* impl = m_impl.data();
        connect(impl, &ILineManufacturerImpl::SigUnInited, this, &TandrelImpl::SigUnInited);
        connect(impl, &ILineManufacturerImpl::SigAudioVolumeIndication, this,
                &TandrelImpl::SigAudioVolumeIndication);
        connect(impl, &ILineManufacturerImpl::SigMuteAudioDeviceResult, this,
                &TandrelImpl::SigMuteAudioDeviceResult);
        connect(impl, &ILineManufacturerImpl::SigRequestToken, this, &TandrelImpl::SigRequestToken);
        connect(impl, &ILineManufacturerImpl::SigUserArrive, this, &TandrelImpl::SigUserArrive);
        connect(impl, &ILineManufacturerImpl::SigUserLeave, this, &TandrelImpl::SigUserLeave);
        connect(impl, &ILineManufacturerImpl::SigInited, this, &TandrelImpl::OnLineManufactorInited);
        connect(impl, &ILineManufacturerImpl::SigJoinedChannel, this, &TandrelImpl::OnJoinedChannel);
        connect(impl, &ILineManufacturerImpl::SigLeavedChannel, this, &TandrelImpl::OnLeavedChannel);
    }
    blog(LOG_INFO, "QXINFO:TandrelImpl::OnGetLineConfigSuccess");
}

void TandrelImpl::OnGetLineConfigError(const QString& msg) {
    blog(LOG_INFO, "QXINFO:TandrelImpl::OnGetLineConfigError msg: %s", qUtf8Printable(msg));
    emit SigInited(false);
}

void TandrelImpl::CleanManufacturerImpl(bool deferred) {
    blog(LOG_INFO, "QXINFO:TandrelImpl::CleanManufacturerImpl %p", Address(m_impl));
    if (!m_impl) {
        return;
    }
    ILineManufacturerImpl* impl = m_impl.data();
    impl->blockSignals(true);
    disconnect(impl, nullptr, nullptr, nullptr);
    impl->LeaveChannel();
    impl->StopCaptureThread();
    impl->UnInit();
    if (deferred) {
        m_retired.append(qMakePair(m_impl, m_clock()));
    }
    m_impl.clear();
}

void TandrelImpl::deleteLineImpls() {
    blog(LOG_INFO, "QXINFO:TandrelImpl::deleteLineImpls");
    const QDateTime now = m_clock();
    for (auto it = m_retired.begin(); it != m_retired.end();) {
        if (it->second.msecsTo(now) > kRetirementMs) {
            blog(LOG_INFO, "QXINFO:TandrelImpl::deleteLineImpls impl: %p", Address(it->first));
            if (it->first) {
                it->first->deleteLater();
            }
            it = m_retired.erase(it);
        } else {
            ++it;
        }
    }
}

void TandrelImpl::OnLineManufactorInited(bool inited) {
    if (!inited) {
        emit SigInited(false);
    }
}

void TandrelImpl::OnJoinedChannel(bool ret, QString uid) {
    blog(LOG_INFO, "QXINFO:TandrelImpl::OnJoinedChannel ret: %d, uid: %s", ret ? 1 : 0, qUtf8Printable(uid));
    emit SigJoinedChannel(ret, uid);
    m_joinState = ret ? 2 : 0;
    if (m_impl) {
        m_impl->StartCaptureThread();
    }
}

void TandrelImpl::OnLeavedChannel(bool ret) {
    blog(LOG_INFO, "QXINFO:TandrelImpl::OnLeavedChannel ret: %d", ret ? 1 : 0);
    emit SigLeavedChannel(ret);
    if (ret) {
        m_joinState = 0;
    }
}

void TandrelImpl::GetLineConfig() {
    blog(LOG_INFO, "QXINFO:TandrelImpl::GetLineConfig");
    const LineConfigRequest::Result result =
        LineConfigRequest::FromContext(ContextParameter::Instance(), m_channelId).Perform();
    if (result.performCode != 0 || result.responseCode < 200 || result.responseCode > 299) {
        OnGetLineConfigError(QStringLiteral("curl perform error, perform_code: %1, retcode: %2")
                                 .arg(result.performCode)
                                 .arg(result.responseCode));
        return;
    }
    ParseJsonLineConfig(QString::fromUtf8(result.body));
}

void TandrelImpl::ParseJsonLineConfig(const QString& body) {
    blog(LOG_INFO, "QXINFO:TandrelImpl::ParseJsonLineConfig");
    const ContextParameter& context = ContextParameter::Instance();
    const LineConfigAnswer answer =
        LineConfigAnswer::Read(body.toUtf8(), context.json_key_of_rcode(), context.json_key_of_data(),
                               context.json_key_of_message());
    if (answer.outcome == LineConfigAnswer::Outcome::NotAnObject) {
        blog(LOG_ERROR, "QXERR:Tandrel::ParseJsonLineConfig parse json error %d", answer.parseError);
        OnGetLineConfigError(QStringLiteral("json parse error"));
        return;
    }
    if (answer.outcome == LineConfigAnswer::Outcome::Refused) {
        blog(LOG_ERROR, "QXERR:Tandrel::ParseJsonLineConfig server return code:%d error:%s", answer.code,
             qUtf8Printable(answer.message));
        OnGetLineConfigError(answer.message);
        return;
    }
    if (answer.data != m_config) {
        m_config = answer.data;
    }
    InitTandrelImpl();
}
