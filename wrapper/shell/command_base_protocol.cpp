// Envelope reading and writing of the studio protocol.
#include "wrapper/shell/command_base_protocol.h"

#include <QJsonDocument>
#include <QJsonValue>

#include "wrapper/shell/json_integer.h"

namespace {

// The message's top-level object, or an empty one for text that is not a non-empty JSON object.
QJsonObject MessageObject(const QByteArray& data) {
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (document.isNull() || document.isEmpty() || !document.isObject()) return {};
    return document.object();
}

}  // namespace

CommandBaseProtocol::~CommandBaseProtocol() = default;

bool CommandBaseProtocol::Parse(const QByteArray& data) {
    const QJsonObject object = MessageObject(data);
    if (object.isEmpty()) return false;
    const auto name = object.constFind(QStringLiteral("protocol_name"));
    if (name == object.constEnd()) return false;
    // A value that is not a string converts to an empty name, which is no type.
    m_type = ProtocolTypeFromName(name->toString());
    if (m_type == ProtocolType::NoneName) return false;
    m_isRequest = ReadBool(object, QStringLiteral("is_request"));
    m_isCallForRestoreState = ReadBool(object, QStringLiteral("is_call_for_restore_state"));
    return true;
}

bool CommandBaseProtocol::WriteParameters(QJsonObject* parameters) const { return parameters != nullptr; }

QByteArray CommandBaseProtocol::Serialize() const {
    QJsonObject parameters;
    if (!WriteParameters(&parameters)) return {};
    QJsonObject object;
    object.insert(QStringLiteral("protocol_name"), ProtocolNameFromType(m_type));
    object.insert(QStringLiteral("is_request"), m_isRequest);
    object.insert(QStringLiteral("is_call_for_restore_state"), m_isCallForRestoreState);
    object.insert(QStringLiteral("parameters"), parameters);
    // QJsonObject keeps its keys sorted, so the text comes out in ascending key order.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

bool CommandBaseProtocol::ParseParameters(const QByteArray& data, QJsonObject* parameters) {
    if (!CommandBaseProtocol::Parse(data)) return false;
    const QJsonObject object = MessageObject(data);
    if (object.isEmpty()) return false;
    const QJsonValue value = object.value(QStringLiteral("parameters"));
    if (!value.isObject()) return false;
    *parameters = value.toObject();
    return true;
}

bool CommandBaseProtocol::ReadBool(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isBool() && value.toBool();
}

int32_t CommandBaseProtocol::IntegerValue(const QJsonValue& value) {
    int32_t number = 0;
    return JsonInteger(value, &number) ? number : 0;
}

int32_t CommandBaseProtocol::ReadInt(const QJsonObject& object, const QString& key) {
    return IntegerValue(object.value(key));
}

QString CommandBaseProtocol::ReadString(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

int64_t CommandBaseProtocol::ReadInt64String(const QJsonObject& object, const QString& key) {
    bool ok = false;
    const qlonglong number = ReadString(object, key).toLongLong(&ok, 10);
    return ok ? number : 0;
}
