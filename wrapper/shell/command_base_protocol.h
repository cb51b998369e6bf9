// CommandBaseProtocol: the envelope every studio message shares ("protocol_name", "is_request",
// "is_call_for_restore_state", "parameters"), its reading and its serialised form.
//
// Subclasses add their parameter members and read them with the helpers below, which apply the
// protocol's reading rules: a member of the wrong JSON type reads as the default (with a warning).
// Text goes through CheckedJson, never straight to Qt. Plain value objects without thread affinity.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "wrapper/shell/protocol_type.h"

class CommandBaseProtocol {
public:
    CommandBaseProtocol() = default;
    virtual ~CommandBaseProtocol();

    // Reads the envelope; false for text that is not a message with a known name.
    virtual bool Parse(const QByteArray& data);
    // Writes this message's parameter members into `parameters`; false only when it is null.
    virtual bool WriteParameters(QJsonObject* parameters) const;

    // The complete message: indented JSON, keys in ascending order; empty when writing failed.
    QByteArray Serialize() const;

    bool is_request() const { return m_isRequest; }
    void set_is_request(bool value) { m_isRequest = value; }
    bool is_call_for_restore_state() const { return m_isCallForRestoreState; }
    void set_is_call_for_restore_state(bool value) { m_isCallForRestoreState = value; }
    ProtocolType protocol_type() const { return m_type; }
    void set_protocol_type(ProtocolType type) { m_type = type; }
    // Why the last Parse failed, fit for a log line (never the text itself); empty after a success.
    const QString& parse_error() const { return m_parseError; }

protected:
    // Base Parse, then the "parameters" object, which must be present and an object.
    bool ParseParameters(const QByteArray& data, QJsonObject* parameters);

    static bool ReadBool(const QJsonObject& object, const QString& key);
    static int32_t ReadInt(const QJsonObject& object, const QString& key);
    static QString ReadString(const QJsonObject& object, const QString& key);
    // A decimal integer carried as a JSON string; 0 when it is not one.
    static int64_t ReadInt64String(const QJsonObject& object, const QString& key);
    // The integer rule for a single value: an integral JSON number within 32 bits, else 0.
    static int32_t IntegerValue(const QJsonValue& value);

private:
    bool m_isRequest = false;
    bool m_isCallForRestoreState = false;
    ProtocolType m_type = ProtocolType::NoneName;
    QString m_parseError;
};
