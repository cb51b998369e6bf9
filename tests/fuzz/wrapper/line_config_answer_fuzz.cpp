// The line-configuration answer as the service sends it. Property: an answer is accepted only
// when its result code is exactly 0 (a JSON 0, or a string holding a decimal 0) and its data
// member is present and not null.
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdlib>

#include "wrapper/line/line_config_answer.h"

namespace {

bool CodeIsZero(const QJsonValue& code) {
    if (code.isDouble()) return code.toDouble() == 0.0;
    if (!code.isString()) return false;
    bool ok = false;
    return code.toString().toLongLong(&ok, 10) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString codeKey = QStringLiteral("code");
    const QString dataKey = QStringLiteral("data");
    const LineConfigAnswer answer = LineConfigAnswer::Read(body, codeKey, dataKey, QStringLiteral("msg"));
    if (answer.outcome != LineConfigAnswer::Outcome::Accepted) return 0;

    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue payload = object.value(dataKey);
    if (!CodeIsZero(object.value(codeKey)) || payload.isUndefined() || payload.isNull() || answer.code != 0) {
        std::abort();
    }
    return 0;
}
