// Dispatch of studio messages, outgoing results and the heartbeat watchdog.
#include "wrapper/shell/command_executer.h"

#include <util/base.h>

#include <QCoreApplication>
#include <QTimer>

#include "wrapper/line/tandrel_impl.h"
#include "wrapper/shell/command_protocols.h"
#include "wrapper/shell/context_parameter.h"
#include "wrapper/vendors/i_line_manufacturer_impl.h"  // TandrelImpl's members need the full type

namespace {

constexpr int kHeartBeatIntervalMs = 1000;
// Ticks without a studio heartbeat after which the process ends.
constexpr int32_t kMaxHeartBeatMisses = 3;

}  // namespace

CommandExecuter::CommandExecuter(TandrelCommunicator* communicator)
    : m_communicator(communicator), m_impl(new TandrelImpl()), m_heartBeatTimer(new QTimer(this)) {
    connect(m_impl, &TandrelImpl::SigJoinedChannel, this, &CommandExecuter::OnJoinedChannel);
    connect(m_impl, &TandrelImpl::SigLeavedChannel, this, &CommandExecuter::OnLeaveChannel);
    connect(m_impl, &TandrelImpl::SigRequestToken, this, &CommandExecuter::OnTokenExpired);
    connect(m_impl, &TandrelImpl::SigMuteAudioDeviceResult, this, &CommandExecuter::OnMutedSettingResult);
    connect(m_impl, &TandrelImpl::SigUserArrive, this, &CommandExecuter::OnUserArrive);
    connect(m_impl, &TandrelImpl::SigUserLeave, this, &CommandExecuter::OnUserLeave);
    connect(m_impl, &TandrelImpl::SigAudioVolumeIndication, this, &CommandExecuter::OnAudioVolumeIndication);
    m_heartBeatTimer->setInterval(kHeartBeatIntervalMs);
    connect(m_heartBeatTimer, &QTimer::timeout, this, &CommandExecuter::DoHeartBeat);
    m_heartBeatTimer->start();
}

CommandExecuter::~CommandExecuter() { delete m_impl; }

bool CommandExecuter::Execute(const QByteArray& payload) {
    CommandBaseProtocol envelope;
    if (!envelope.Parse(payload)) {
        blog(LOG_WARNING, "QXWARN:CommandExecuter::Execute: dropped %d bytes: %s",
             static_cast<int>(payload.size()), envelope.parse_error().toUtf8().constData());
        return false;
    }
    const ProtocolType type = envelope.protocol_type();
    const QByteArray name = ProtocolNameFromType(type).toUtf8();
    blog(LOG_INFO, "CommandExecuter::Execute: protocol_type: %s", name.constData());
    // A message of a known type whose own members cannot be read is dropped without any action.
    auto parsed = [&](CommandBaseProtocol& message) {
        if (message.Parse(payload)) return true;
        blog(LOG_WARNING, "QXWARN:CommandExecuter::Execute: dropped %s: %s", name.constData(),
             message.parse_error().toUtf8().constData());
        return false;
    };

    switch (type) {
        case ProtocolType::SendContextParameter: {
            ContextParameterProtocol message;
            if (!parsed(message) || !message.is_request()) return false;
            ContextParameter::Instance().Replace(message.values());
            return true;
        }
        case ProtocolType::JoinChannel: {
            JoinChannelRequestProtocol message;
            if (!parsed(message)) return false;
            m_impl->JoinChannel(message.token(), message.channel_id(), message.user_name(),
                                message.is_use_vac(), message.user_id());
            return true;
        }
        case ProtocolType::LeaveChannel:
            m_impl->LeaveChannel();
            return true;
        case ProtocolType::HeartBeat:
            m_heartBeatMisses = 0;
            return true;
        case ProtocolType::UserRole: {
            UserRoleRequestProtocol message;
            if (!parsed(message)) return false;
            m_impl->SetUserRole(message.role());
            return true;
        }
        case ProtocolType::SetNewToken: {
            SetNewTokenRequestProtocol message;
            if (!parsed(message)) return false;
            m_impl->SetNewToken(message.token());
            return true;
        }
        case ProtocolType::SetDeviceId: {
            DeviceSettingRequestProcotol message;
            if (!parsed(message)) return false;
            // Virtual-cable devices are chosen only by the join's "is_use_vac".
            m_impl->SetAudioDevice(false, message.type(), message.device_id(), message.device_name());
            return true;
        }
        case ProtocolType::SetAudioDeviceMute: {
            MutedAudioDeviceSettingProtocol message;
            if (!parsed(message)) return false;
            m_impl->MuteAudioDevice(message.type(), message.mute());
            return true;
        }
        case ProtocolType::EnableAec: {
            EnableAECRequestProtocol message;
            if (!parsed(message)) return false;
            m_impl->EnableAec(message.enable_aec());
            return true;
        }
        case ProtocolType::EnableDenoise: {
            EnableDenoiseRequestProtocol message;
            if (!parsed(message)) return false;
            m_impl->EnableNs(message.enable_aec());
            return true;
        }
        default:
            return false;
    }
}

void CommandExecuter::Send(CommandBaseProtocol& message, bool is_request) {
    message.set_is_request(is_request);
    message.set_is_call_for_restore_state(false);
    emit SendCommand(message.Serialize());
}

void CommandExecuter::OnJoinedChannel(bool success, QString uid) {
    JoinChannelResponseProtocol message;
    message.set_success(success);
    message.set_user_id(uid);
    Send(message, false);
}

void CommandExecuter::OnLeaveChannel(bool success) {
    LeaveChannelResponseProtocol message;
    message.set_success(success);
    Send(message, false);
}

void CommandExecuter::OnTokenExpired(QString token) {
    TokenExpiredRequestProtocol message;
    message.set_token(token);
    Send(message, true);
}

void CommandExecuter::OnMutedSettingResult(bool is_record, bool mute, bool success) {
    MutedAudioDeviceSettingResponseProtocol message;
    message.set_is_record(is_record);
    message.set_is_muted(mute);
    message.set_success(success);
    Send(message, false);
}

void CommandExecuter::OnUserArrive(qint64 user_id) {
    LineUserlistChangedProtocol message;
    message.set_user_id(user_id);
    message.set_is_user_arrive(true);
    Send(message, true);
}

void CommandExecuter::OnUserLeave(qint64 user_id) {
    LineUserlistChangedProtocol message;
    message.set_user_id(user_id);
    message.set_is_user_arrive(false);
    Send(message, true);
}

void CommandExecuter::OnAudioVolumeIndication(QString user_id, uint volume) {
    AudioVolumeIndicationProtocol message;
    bool ok = false;
    const qlonglong id = user_id.toLongLong(&ok, 10);
    message.set_user_id(ok ? id : 0);
    message.set_volume(static_cast<int32_t>(volume));
    Send(message, true);
}

void CommandExecuter::DoHeartBeat() {
    ++m_heartBeatMisses;
    if (m_heartBeatMisses > kMaxHeartBeatMisses) {
        blog(LOG_INFO, "CommandExecuter::DoHeartBeat,kill itself because main process not response");
        QCoreApplication::exit(0);
        return;
    }
    HeartBeatProtocol message;
    Send(message, true);
}
