// The stand-in vendor SDK's reader of engine-parameter JSON, against Qt's JSON parser as an
// independent judge. Properties: it accepts exactly the texts that are one JSON object; it gives
// every member, strings decoded, literals and numbers as written, nested values as their text.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "flat_json.h"

namespace {

// Parses the text of one JSON value (an object or array member's text) the way Qt reads it.
QJsonValue QtValue(const std::string& text) {
    const QByteArray wrapped = QByteArray("[") + QByteArray::fromStdString(text) + "]";
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        return QJsonValue(QJsonValue::Undefined);
    }
    return document.array().at(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto flat = agora::standin::ParseFlatJson(text);

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    const bool isObject = error.error == QJsonParseError::NoError && document.isObject();
    if (flat.has_value() != isObject) std::abort();
    if (!flat) return 0;

    const QJsonObject object = document.object();
    if (static_cast<size_t>(object.size()) != flat->size()) std::abort();
    for (const auto& [key, value] : *flat) {
        const QJsonValue expected = object.value(QString::fromStdString(key));
        if (expected.isUndefined()) std::abort();
        // A string comes back decoded; everything else as JSON text that reads as the same value.
        const QJsonValue actual =
            expected.isString() ? QJsonValue(QString::fromStdString(value)) : QtValue(value);
        if (actual != expected) std::abort();
    }
    return 0;
}
