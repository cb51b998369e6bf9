// Parameter reading and writing of each studio message class.
#include "wrapper/shell/command_protocols.h"

#include <QJsonArray>
#include <array>

namespace {

struct ContextStringField {
    const char* key;
    const QString& (ContextParameter::*get)() const;
    void (ContextParameter::*set)(const QString&);
};

#define TANDREL_CONTEXT_STRING(name) \
    { #name, &ContextParameter::name, &ContextParameter::set_##name }
constexpr std::array<ContextStringField, 18> kContextStrings = {{
    TANDREL_CONTEXT_STRING(host),
    TANDREL_CONTEXT_STRING(json_key_of_rcode),
    TANDREL_CONTEXT_STRING(json_key_of_data),
    TANDREL_CONTEXT_STRING(json_key_of_message),
    TANDREL_CONTEXT_STRING(qx_uuid),
    TANDREL_CONTEXT_STRING(local_host_name),
    TANDREL_CONTEXT_STRING(mac_address),
    TANDREL_CONTEXT_STRING(platform_name),
    TANDREL_CONTEXT_STRING(version),
    TANDREL_CONTEXT_STRING(version_number),
    TANDREL_CONTEXT_STRING(qx_appid),
    TANDREL_CONTEXT_STRING(qx_sub_appid),
    TANDREL_CONTEXT_STRING(accept_language),
    TANDREL_CONTEXT_STRING(nj_id),
    TANDREL_CONTEXT_STRING(token_name),
    TANDREL_CONTEXT_STRING(token_value),
    TANDREL_CONTEXT_STRING(qx_rtc_sdk_app_id),
    TANDREL_CONTEXT_STRING(qx_channel_stream_url),
}};
#undef TANDREL_CONTEXT_STRING

const QString kAgoraAppId = QStringLiteral("agora_app_id");

}  // namespace

ContextParameterProtocol::ContextParameterProtocol() {
    set_protocol_type(ProtocolType::SendContextParameter);
}

bool ContextParameterProtocol::Parse(const QByteArray& data) {
    QJsonObject parameters;
    if (!ParseParameters(data, &parameters)) return false;
    for (const auto& field : kContextStrings) {
        (m_values.*field.set)(ReadString(parameters, QLatin1String(field.key)));
    }
    // One element per character; the low 8 bits of each integer are the byte.
    QByteArray appId;
    for (const QJsonValue element : parameters.value(kAgoraAppId).toArray()) {
        appId.append(static_cast<char>(IntegerValue(element) & 0xff));
    }
    m_values.set_agora_app_id(appId);
    return true;
}

bool ContextParameterProtocol::WriteParameters(QJsonObject* parameters) const {
    if (parameters == nullptr) return false;
    for (const auto& field : kContextStrings) {
        parameters->insert(QLatin1String(field.key), (m_values.*field.get)());
    }
    QJsonArray appId;
    for (const char byte : m_values.agora_app_id()) appId.append(static_cast<int>(static_cast<int8_t>(byte)));
    parameters->insert(kAgoraAppId, appId);
    return true;
}

JoinChannelRequestProtocol::JoinChannelRequestProtocol() { set_protocol_type(ProtocolType::JoinChannel); }

bool JoinChannelRequestProtocol::Parse(const QByteArray& data) {
    QJsonObject parameters;
    if (!ParseParameters(data, &parameters)) return false;
    m_token = ReadString(parameters, QStringLiteral("token"));
    m_channel_id = ReadString(parameters, QStringLiteral("channel_id"));
    m_user_name = ReadString(parameters, QStringLiteral("user_name"));
    m_user_id = ReadString(parameters, QStringLiteral("user_id"));
    m_is_use_vac = ReadBool(parameters, QStringLiteral("is_use_vac"));
    return true;
}

bool JoinChannelRequestProtocol::WriteParameters(QJsonObject* parameters) const {
    if (parameters == nullptr) return false;
    parameters->insert(QStringLiteral("token"), m_token);
    parameters->insert(QStringLiteral("channel_id"), m_channel_id);
    parameters->insert(QStringLiteral("user_name"), m_user_name);
    parameters->insert(QStringLiteral("user_id"), m_user_id);
    parameters->insert(QStringLiteral("is_use_vac"), m_is_use_vac);
    return true;
}

JoinChannelResponseProtocol::JoinChannelResponseProtocol() { set_protocol_type(ProtocolType::JoinChannel); }

bool JoinChannelResponseProtocol::Parse(const QByteArray& data) {
    QJsonObject parameters;
    if (!ParseParameters(data, &parameters)) return false;
    m_success = ReadBool(parameters, QStringLiteral("success"));
    m_user_id = ReadString(parameters, QStringLiteral("user_id"));
    return true;
}

bool JoinChannelResponseProtocol::WriteParameters(QJsonObject* parameters) const {
    if (parameters == nullptr) return false;
    parameters->insert(QStringLiteral("success"), m_success);
    parameters->insert(QStringLiteral("user_id"), m_user_id);
    return true;
}

LeaveChannelResponseProtocol::LeaveChannelResponseProtocol() {
    set_protocol_type(ProtocolType::LeaveChannel);
}

bool LeaveChannelResponseProtocol::Parse(const QByteArray& data) {
    QJsonObject parameters;
    if (!ParseParameters(data, &parameters)) return false;
    m_success = ReadBool(parameters, QStringLiteral("success"));
    return true;
}

bool LeaveChannelResponseProtocol::WriteParameters(QJsonObject* parameters) const {
    if (parameters == nullptr) return false;
    parameters->insert(QStringLiteral("success"), m_success);
    return true;
}

UserRoleRequestProtocol::UserRoleRequestProtocol() { set_protocol_type(ProtocolType::UserRole); }

bool UserRoleRequestProtocol::Parse(const QByteArray& data) {
    QJsonObject parameters;
    if (!ParseParameters(data, &parameters)) return false;
    m_role = ReadInt(parameters, QStringLiteral("role"));
    return true;
}

bool UserRoleRequestProtocol::WriteParameters(QJsonObject* parameters) const {
    if (parameters == nullptr) return false;
    parameters->insert(QStringLiteral("role"), m_role);
    return true;
}

SetNewTokenRequestProtocol::SetNewTokenRequestProtocol() { set_protocol_type(ProtocolType::SetNewToken); }

bool SetNewTokenRequestProtocol::Parse(const QByteArray& data) {
    QJsonObject parameters;
    if (!ParseParameters(data, &parameters)) return false;
    m_token = ReadString(parameters, QStringLiteral("token"));
    return true;
}

bool SetNewTokenRequestProtocol::WriteParameters(QJsonObject* parameters) const {
    if (parameters == nullptr) return false;
    parameters->insert(QStringLiteral("token"), m_token);
    return true;
}

TokenExpiredRequestProtocol::TokenExpiredRequestProtocol() {
    set_protocol_type(ProtocolType::TokenExpiredRequest);
}

bool TokenExpiredRequestProtocol::Parse(const QByteArray& data) {
    QJsonObject parameters;
    if (!ParseParameters(data, &parameters)) return false;
    m_token = ReadString(parameters, QStringLiteral("token"));
    return true;
}

bool TokenExpiredRequestProtocol::WriteParameters(QJsonObject* parameters) const {
    if (parameters == nullptr) return false;
    parameters->insert(QStringLiteral("token"), m_token);
    return true;
}

DeviceSettingRequestProcotol::DeviceSettingRequestProcotol() { set_protocol_type(ProtocolType::SetDeviceId); }

bool DeviceSettingRequestProcotol::Parse(const QByteArray& data) {
    QJsonObject parameters;
    if (!ParseParameters(data, &parameters)) return false;
    m_device_id = ReadString(parameters, QStringLiteral("device_id"));
    m_device_name = ReadString(parameters, QStringLiteral("device_name"));
    m_type = ReadInt(parameters, QStringLiteral("type"));
    return true;
}

bool DeviceSettingRequestProcotol::WriteParameters(QJsonObject* parameters) const {
    if (parameters == nullptr) return false;
    parameters->insert(QStringLiteral("device_id"), m_device_id);
    parameters->insert(QStringLiteral("device_name"), m_device_name);
    parameters->insert(QStringLiteral("type"), m_type);
    return true;
}

MutedAudioDeviceSettingProtocol::MutedAudioDeviceSettingProtocol() {
    set_protocol_type(ProtocolType::SetAudioDeviceMute);
}

bool MutedAudioDeviceSettingProtocol::Parse(const QByteArray& data) {
    QJsonObject parameters;
    if (!ParseParameters(data, &parameters)) return false;
    m_type = ReadInt(parameters, QStringLiteral("type"));
    m_mute = ReadBool(parameters, QStringLiteral("mute"));
    return true;
}

bool MutedAudioDeviceSettingProtocol::WriteParameters(QJsonObject* parameters) const {
    if (parameters == nullptr) return false;
    parameters->insert(QStringLiteral("type"), m_type);
    parameters->insert(QStringLiteral("mute"), m_mute);
    return true;
}

MutedAudioDeviceSettingResponseProtocol::MutedAudioDeviceSettingResponseProtocol() {
    set_protocol_type(ProtocolType::SetAudioDeviceMute);
}

bool MutedAudioDeviceSettingResponseProtocol::Parse(const QByteArray& data) {
    QJsonObject parameters;
    if (!ParseParameters(data, &parameters)) return false;
    m_is_record = ReadBool(parameters, QStringLiteral("is_record"));
    m_is_muted = ReadBool(parameters, QStringLiteral("is_muted"));
    m_success = ReadBool(parameters, QStringLiteral("success"));
    return true;
}

bool MutedAudioDeviceSettingResponseProtocol::WriteParameters(QJsonObject* parameters) const {
    if (parameters == nullptr) return false;
    parameters->insert(QStringLiteral("is_record"), m_is_record);
    parameters->insert(QStringLiteral("is_muted"), m_is_muted);
    parameters->insert(QStringLiteral("success"), m_success);
    return true;
}

EnableAECRequestProtocol::EnableAECRequestProtocol() { set_protocol_type(ProtocolType::EnableAec); }

bool EnableAECRequestProtocol::Parse(const QByteArray& data) {
    QJsonObject parameters;
    if (!ParseParameters(data, &parameters)) return false;
    m_enable_aec = ReadBool(parameters, QStringLiteral("enable_aec"));
    return true;
}

bool EnableAECRequestProtocol::WriteParameters(QJsonObject* parameters) const {
    if (parameters == nullptr) return false;
    parameters->insert(QStringLiteral("enable_aec"), m_enable_aec);
    return true;
}

EnableDenoiseRequestProtocol::EnableDenoiseRequestProtocol() {
    set_protocol_type(ProtocolType::EnableDenoise);
}

bool EnableDenoiseRequestProtocol::Parse(const QByteArray& data) {
    QJsonObject parameters;
    if (!ParseParameters(data, &parameters)) return false;
    m_enable_aec = ReadBool(parameters, QStringLiteral("enable_aec"));
    return true;
}

bool EnableDenoiseRequestProtocol::WriteParameters(QJsonObject* parameters) const {
    if (parameters == nullptr) return false;
    parameters->insert(QStringLiteral("enable_aec"), m_enable_aec);
    return true;
}

LineUserlistChangedProtocol::LineUserlistChangedProtocol() {
    set_protocol_type(ProtocolType::LineUserlistChange);
}

bool LineUserlistChangedProtocol::Parse(const QByteArray& data) {
    QJsonObject parameters;
    if (!ParseParameters(data, &parameters)) return false;
    m_user_id = ReadInt64String(parameters, QStringLiteral("user_id"));
    m_is_user_arrive = ReadBool(parameters, QStringLiteral("is_user_arrive"));
    return true;
}

bool LineUserlistChangedProtocol::WriteParameters(QJsonObject* parameters) const {
    if (parameters == nullptr) return false;
    parameters->insert(QStringLiteral("user_id"), QString::number(m_user_id));
    parameters->insert(QStringLiteral("is_user_arrive"), m_is_user_arrive);
    return true;
}

AudioVolumeIndicationProtocol::AudioVolumeIndicationProtocol() {
    set_protocol_type(ProtocolType::AudioVolumeIndication);
}

bool AudioVolumeIndicationProtocol::Parse(const QByteArray& data) {
    QJsonObject parameters;
    if (!ParseParameters(data, &parameters)) return false;
    m_user_id = ReadInt64String(parameters, QStringLiteral("user_id"));
    m_volume = ReadInt(parameters, QStringLiteral("volume"));
    return true;
}

bool AudioVolumeIndicationProtocol::WriteParameters(QJsonObject* parameters) const {
    if (parameters == nullptr) return false;
    parameters->insert(QStringLiteral("user_id"), QString::number(m_user_id));
    parameters->insert(QStringLiteral("volume"), m_volume);
    return true;
}
