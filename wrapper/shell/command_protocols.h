// The message classes of the studio protocol, one per message and direction.
//
// Each sets its type in its constructor, starts its parameters at their defaults (strings empty,
// numbers 0, flags false), reads them with the envelope's reading rules and writes them back.
// Plain value objects without thread affinity.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>

#include "wrapper/shell/command_base_protocol.h"
#include "wrapper/shell/context_parameter.h"

// Moves studio messages between their JSON form and typed objects: Parse takes in received bytes,
// and WriteParameters puts the fields into an outgoing JSON object. The macro below generates the
// accessors and storage of a field but nothing that reads or writes JSON, so a new field also
// needs its own handling in the class's Parse and WriteParameters. Each expansion opens a public
// section and ends in a private one, so whatever is declared after a field needs its own access
// label. An initial value with a bare comma would be split into extra macro arguments; {} has
// none.
#define TANDREL_PROTOCOL_FIELD(type, name, initial)          \
public:                                                      \
    type name() const { return m_##name; }                   \
    void set_##name(const type& value) { m_##name = value; } \
                                                             \
private:                                                     \
    type m_##name = initial;

// A message without parameters of its own ("HEART_BEAT").
template <ProtocolType Type>
class NoneParameterCommandProtocol : public CommandBaseProtocol {
public:
    // The number comes from the template argument, so another message without parameters needs
    // just an alias like HeartBeatProtocol. Parse and WriteParameters are not overridden here.
    NoneParameterCommandProtocol() { set_protocol_type(Type); }
};

using HeartBeatProtocol = NoneParameterCommandProtocol<ProtocolType::HeartBeat>;

// Holds a ContextParameter of its own instead of macro fields, so parsing a message does not touch
// the record behind ContextParameter::Instance().
class ContextParameterProtocol : public CommandBaseProtocol {
public:
    ContextParameterProtocol();
    bool Parse(const QByteArray& data) override;
    bool WriteParameters(QJsonObject* parameters) const override;

    // The nineteen values, in the shape of the process-wide record they replace.
    const ContextParameter& values() const { return m_values; }
    // Replaces the whole record: a field left empty in the argument ends up empty here too,
    // instead of keeping its earlier value.
    void set_values(const ContextParameter& values) { m_values.Replace(values); }

private:
    ContextParameter m_values;
};

// The user id is text here, while AgoraWrapperImpl::JoinChannel converts it to an unsigned number
// and joins with 0 if that fails. An empty token is allowed there and reaches the SDK as null.
class JoinChannelRequestProtocol : public CommandBaseProtocol {
public:
    JoinChannelRequestProtocol();
    bool Parse(const QByteArray& data) override;
    bool WriteParameters(QJsonObject* parameters) const override;

    TANDREL_PROTOCOL_FIELD(QString, token, {})
    TANDREL_PROTOCOL_FIELD(QString, channel_id, {})
    TANDREL_PROTOCOL_FIELD(QString, user_name, {})
    TANDREL_PROTOCOL_FIELD(QString, user_id, {})
    TANDREL_PROTOCOL_FIELD(bool, is_use_vac, false)
};

// Until success is set, a response reports failure.
class JoinChannelResponseProtocol : public CommandBaseProtocol {
public:
    JoinChannelResponseProtocol();
    bool Parse(const QByteArray& data) override;
    bool WriteParameters(QJsonObject* parameters) const override;

    TANDREL_PROTOCOL_FIELD(bool, success, false)
    TANDREL_PROTOCOL_FIELD(QString, user_id, {})
};

class LeaveChannelResponseProtocol : public CommandBaseProtocol {
public:
    LeaveChannelResponseProtocol();
    bool Parse(const QByteArray& data) override;
    bool WriteParameters(QJsonObject* parameters) const override;

    TANDREL_PROTOCOL_FIELD(bool, success, false)
};

// The default role 0 is neither of the two values that AgoraWrapperImpl::SetUserRole accepts, so
// an unset role does not pass for a valid one.
class UserRoleRequestProtocol : public CommandBaseProtocol {
public:
    UserRoleRequestProtocol();
    bool Parse(const QByteArray& data) override;
    bool WriteParameters(QJsonObject* parameters) const override;

    TANDREL_PROTOCOL_FIELD(int32_t, role, 0)
};

class SetNewTokenRequestProtocol : public CommandBaseProtocol {
public:
    SetNewTokenRequestProtocol();
    bool Parse(const QByteArray& data) override;
    bool WriteParameters(QJsonObject* parameters) const override;

    TANDREL_PROTOCOL_FIELD(QString, token, {})
};

// Has the same single field as SetNewTokenRequestProtocol; the two are told apart by their
// protocol type, not by their content.
class TokenExpiredRequestProtocol : public CommandBaseProtocol {
public:
    TokenExpiredRequestProtocol();
    bool Parse(const QByteArray& data) override;
    bool WriteParameters(QJsonObject* parameters) const override;

    TANDREL_PROTOCOL_FIELD(QString, token, {})
};

// The class name's spelling is the protocol's own.
class DeviceSettingRequestProcotol : public CommandBaseProtocol {
public:
    DeviceSettingRequestProcotol();
    bool Parse(const QByteArray& data) override;
    bool WriteParameters(QJsonObject* parameters) const override;

    // In AgoraWrapperImpl the id decides which device is used; the name serves for logging in
    // SetAudioDevice.
    TANDREL_PROTOCOL_FIELD(QString, device_id, {})
    TANDREL_PROTOCOL_FIELD(QString, device_name, {})
    TANDREL_PROTOCOL_FIELD(int32_t, type, 0)
};

// AgoraWrapperImpl numbers the devices 1 for recording and 2 for playback. The default 0 is
// neither, so it leads to no SDK call there.
class MutedAudioDeviceSettingProtocol : public CommandBaseProtocol {
public:
    MutedAudioDeviceSettingProtocol();
    bool Parse(const QByteArray& data) override;
    bool WriteParameters(QJsonObject* parameters) const override;

    TANDREL_PROTOCOL_FIELD(int32_t, type, 0)
    TANDREL_PROTOCOL_FIELD(bool, mute, false)
};

// Holds the same three values, in the same order, as AgoraWrapperImpl's SigMuteAudioDeviceResult:
// recording or playback, the requested state, and whether it was applied. A failed unmute is
// therefore is_muted false with success false.
class MutedAudioDeviceSettingResponseProtocol : public CommandBaseProtocol {
public:
    MutedAudioDeviceSettingResponseProtocol();
    bool Parse(const QByteArray& data) override;
    bool WriteParameters(QJsonObject* parameters) const override;

    TANDREL_PROTOCOL_FIELD(bool, is_record, false)
    TANDREL_PROTOCOL_FIELD(bool, is_muted, false)
    TANDREL_PROTOCOL_FIELD(bool, success, false)
};

class EnableAECRequestProtocol : public CommandBaseProtocol {
public:
    EnableAECRequestProtocol();
    bool Parse(const QByteArray& data) override;
    bool WriteParameters(QJsonObject* parameters) const override;

    TANDREL_PROTOCOL_FIELD(bool, enable_aec, false)
};

// Noise suppression; the flag travels under "enable_aec" as well.
class EnableDenoiseRequestProtocol : public CommandBaseProtocol {
public:
    EnableDenoiseRequestProtocol();
    bool Parse(const QByteArray& data) override;
    bool WriteParameters(QJsonObject* parameters) const override;

    TANDREL_PROTOCOL_FIELD(bool, enable_aec, false)
};

// The id is 64 bits wide because the vendor's user ids are unsigned 32-bit numbers: 4294967295
// would not fit an int32_t.
class LineUserlistChangedProtocol : public CommandBaseProtocol {
public:
    LineUserlistChangedProtocol();
    bool Parse(const QByteArray& data) override;
    bool WriteParameters(QJsonObject* parameters) const override;

    TANDREL_PROTOCOL_FIELD(int64_t, user_id, 0)
    TANDREL_PROTOCOL_FIELD(bool, is_user_arrive, false)
};

class AudioVolumeIndicationProtocol : public CommandBaseProtocol {
public:
    AudioVolumeIndicationProtocol();
    bool Parse(const QByteArray& data) override;
    bool WriteParameters(QJsonObject* parameters) const override;

    TANDREL_PROTOCOL_FIELD(int64_t, user_id, 0)
    TANDREL_PROTOCOL_FIELD(int32_t, volume, 0)
};

#undef TANDREL_PROTOCOL_FIELD
