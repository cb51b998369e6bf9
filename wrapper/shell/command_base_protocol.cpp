// Envelope reading and writing of the studio protocol.
#include "wrapper/shell/command_base_protocol.h"

#include <util/base.h>

#include <QJsonDocument>
#include <QJsonValue>

#include "wrapper/shell/json_integer.h"

#include "wrapper/shell/checked_json.h"

namespace {

// The message's top-level object, or an empty one (with the reason) for text that is not a
// non-empty JSON object.
QJsonObject MessageObject(const QByteArray& data, QString* reason) {
    const QJsonDocument document = CheckedJson::Parse(data, reason);
    if (document.isNull()) return {};
    if (!document.isObject()) {
        *reason = QStringLiteral("not a JSON object");
        return {};
    }
    QJsonObject object = document.object();
    if (object.isEmpty()) *reason = QStringLiteral("an empty object");
    return object;
}

// A member that is there with another JSON type than its reader takes; it reads as the default.
void WarnWrongType(const QString& key, const char* expected) {
    blog(LOG_WARNING, "QXWARN:CommandBaseProtocol: member \"%s\" is not %s, read as the default",
         key.toUtf8().constData(), expected);
}

}  // namespace

CommandBaseProtocol::~CommandBaseProtocol() = default;

bool CommandBaseProtocol::Parse(const QByteArray& data) {
    m_parseError.clear();
    const QJsonObject object = MessageObject(data, &m_parseError);
    if (object.isEmpty()) return false;
    const auto name = object.constFind(QStringLiteral("protocol_name"));
    if (name == object.constEnd()) {
        m_parseError = QStringLiteral("no \"protocol_name\"");
        return false;
    }
    // A value that is not a string converts to an empty name, which is no type.
    m_type = ProtocolTypeFromName(name->toString());
    if (m_type == ProtocolType::NoneName) {
        m_parseError = QStringLiteral("no known \"protocol_name\"");
        return false;
    }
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
    const QJsonObject object = MessageObject(data, &m_parseError);
    if (object.isEmpty()) return false;
    const QJsonValue value = object.value(QStringLiteral("parameters"));
    if (!value.isObject()) {
        m_parseError = QStringLiteral("no \"parameters\" object");
        return false;
    }
    *parameters = value.toObject();
    return true;
}

bool CommandBaseProtocol::ReadBool(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isBool() && !value.isUndefined()) WarnWrongType(key, "a boolean");
    return value.isBool() && value.toBool();
}

int32_t CommandBaseProtocol::IntegerValue(const QJsonValue& value) {
    int32_t number = 0;
    return JsonInteger(value, &number) ? number : 0;
}

int32_t CommandBaseProtocol::ReadInt(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    const int32_t number = IntegerValue(value);
    if (number == 0 && !value.isUndefined() && value != QJsonValue(0)) {
        WarnWrongType(key, "a 32-bit integer");
    }
    return number;
}

QString CommandBaseProtocol::ReadString(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isString() && !value.isUndefined()) WarnWrongType(key, "a string");
    return value.isString() ? value.toString() : QString();
}

int64_t CommandBaseProtocol::ReadInt64String(const QJsonObject& object, const QString& key) {
    bool ok = false;
    const qlonglong number = ReadString(object, key).toLongLong(&ok, 10);
    return ok ? number : 0;
}
