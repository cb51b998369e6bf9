// Reading the line-configuration answer; pure, no logging (the orchestrator logs the outcome).
#include "wrapper/line/line_config_answer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cstdint>

#include "wrapper/shell/json_integer.h"

namespace {

// The result code may come as a number or as a string holding a decimal integer.
bool ReadResultCode(const QJsonValue& value, int32_t* code) {
    if (value.isString()) {
        bool ok = false;
        const int number = value.toString().toInt(&ok, 10);
        if (ok) *code = number;
        return ok;
    }
    return JsonInteger(value, code);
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
    int32_t code = 0;
    const bool codeRead = ReadResultCode(object.value(codeKey), &code);
    const QJsonValue data = object.value(dataKey);
    answer.code = codeRead ? code : 0;
    if (!codeRead || code != 0 || data.isUndefined() || data.isNull()) {
        answer.outcome = Outcome::Refused;
        answer.message = object.value(messageKey).toVariant().toString();
        return answer;
    }
    answer.outcome = Outcome::Accepted;
    answer.data = data.toObject().toVariantMap();
    return answer;
}
