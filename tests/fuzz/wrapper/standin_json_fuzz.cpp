// The stand-in vendor SDK's reader of engine-parameter JSON, judged by Qt's JSON parser, which
// is laxer than RFC 8259 in places (raw control characters in strings, "1." and ".5", lone
// surrogates) and keeps an arbitrary one of a key given several times. Properties:
//   - what the reader accepts, Qt reads as an object with the same keys;
//   - what Qt writes of an object it read (standard JSON, no key twice), the reader accepts with
//     the same members: strings decoded alike, every other value as text that Qt reads as the same
//     value; unless it nests deeper than the reader allows or holds a lone surrogate.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringView>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "flat_json.h"

namespace {

using agora::standin::FlatJson;
using agora::standin::kFlatJsonMaxDepth;

// The text of one JSON value as Qt reads it.
QJsonValue QtValue(const std::string& text) {
    const QByteArray wrapped = QByteArray("[") + QByteArray::fromStdString(text) + "]";
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        return QJsonValue(QJsonValue::Undefined);
    }
    return document.array().at(0);
}

bool SameKeys(const FlatJson& flat, const QJsonObject& object) {
    if (static_cast<size_t>(object.size()) != flat.size()) return false;
    for (const auto& member : flat) {
        if (!object.contains(QString::fromStdString(member.first))) return false;
    }
    return true;
}

// The members agree: same keys, strings decoded alike, other values read alike.
bool SameMembers(const FlatJson& flat, const QJsonObject& object) {
    if (static_cast<size_t>(object.size()) != flat.size()) return false;
    for (const auto& [key, value] : flat) {
        const QJsonValue expected = object.value(QString::fromStdString(key));
        if (expected.isUndefined()) return false;
        const QJsonValue actual =
            expected.isString() ? QJsonValue(QString::fromStdString(value)) : QtValue(value);
        if (actual != expected) return false;
    }
    return true;
}

// How deep `value` nests (a scalar is 0) and whether every text in it is valid UTF-16.
struct Shape {
    int depth = 0;
    bool validText = true;
};

Shape ShapeOf(const QJsonValue& value) {
    Shape shape;
    const auto visit = [&shape](const QJsonValue& inner, const QString* key) {
        if (key != nullptr && !QStringView(*key).isValidUtf16()) shape.validText = false;
        const Shape innerShape = ShapeOf(inner);
        shape.depth = std::max(shape.depth, innerShape.depth + 1);
        shape.validText = shape.validText && innerShape.validText;
    };
    if (value.isString()) {
        shape.validText = QStringView(value.toString()).isValidUtf16();
    } else if (value.isArray()) {
        shape.depth = 1;
        for (const QJsonValue& inner : value.toArray()) visit(inner, nullptr);
    } else if (value.isObject()) {
        shape.depth = 1;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString key = it.key();
            visit(it.value(), &key);
        }
    }
    return shape;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto flat = agora::standin::ParseFlatJson(text);

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    const bool isObject = error.error == QJsonParseError::NoError && document.isObject();
    if (flat && (!isObject || !SameKeys(*flat, document.object()))) std::abort();
    if (!isObject) return 0;

    const Shape shape = ShapeOf(QJsonValue(document.object()));
    if (shape.depth > kFlatJsonMaxDepth || !shape.validText) return 0;
    const QByteArray standard = document.toJson(QJsonDocument::Compact);
    const auto reread = agora::standin::ParseFlatJson(standard.toStdString());
    if (!reread || !SameMembers(*reread, QJsonDocument::fromJson(standard).object())) std::abort();
    return 0;
}
