// Reading the line-configuration answer; pure, no logging (the orchestrator logs the outcome).
#include "wrapper/line/line_config_answer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <optional>

#include "wrapper/shell/json_integer.h"

namespace {

// The result code may come as a number or as a string holding a decimal integer.
std::optional<int> ReadResultCode(const QJsonValue& value) {
    if (value.isString()) {
        bool ok = false;
        const int code = value.toString().toInt(&ok, 10);
        return ok ? std::optional<int>(code) : std::nullopt;
    }
    return JsonInteger(value);
}

}  // namespace

LineConfigAnswer LineConfigAnswer::Read(const QByteArray& body, const QString& codeKey,
                                        const QString& dataKey, const QString& messageKey) {
    LineConfigAnswer answer;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        answer.parseError = static_cast<int>(error.error);
        return answer;
    }
    const QJsonObject object = document.object();
    const std::optional<int> code = ReadResultCode(object.value(codeKey));
    const QJsonValue data = object.value(dataKey);
    answer.code = code.value_or(0);
    if (!code || *code != 0 || data.isUndefined() || data.isNull()) {
        answer.outcome = Outcome::Refused;
        answer.message = object.value(messageKey).toVariant().toString();
        return answer;
    }
    answer.outcome = Outcome::Accepted;
    answer.data = data.toObject().toVariantMap();
    return answer;
}
