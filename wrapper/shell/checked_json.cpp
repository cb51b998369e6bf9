// The duplicate-key and depth check in front of Qt's JSON parser.
//
// The scan follows only what decides where keys are: strings (with their escapes), the brackets and
// the separators; numbers and literals are skipped. Keys are compared as Qt compares them, after
// their escapes are decoded. At the first thing that is not JSON the scan stops and lets the text
// through: Qt's parser stops there too, before it could reach a later duplicate.
#include "wrapper/shell/checked_json.h"

#include <QJsonParseError>
#include <QSet>
#include <vector>

namespace {

struct Container {
    bool object = false;
    bool expectingKey = false;  // objects: the next string is a key
    QSet<QString> keys;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the string whose opening quote is at `*at`; leaves `*at` on its closing quote. The decoded
// text goes to `decoded` when it is given. False for a string Qt would not read either.
bool ReadString(const char* text, int size, int* at, QString* decoded) {
    int i = *at + 1;
    int run = i;  // start of the bytes not yet decoded
    auto flush = [&](int end) {
        if (decoded != nullptr && end > run) decoded->append(QString::fromUtf8(text + run, end - run));
    };
    while (i < size) {
        const char c = text[i];
        if (c == '"') {
            flush(i);
            *at = i;
            return true;
        }
        if (c != '\\') {
            ++i;
            continue;
        }
        flush(i);
        if (i + 1 >= size) return false;
        const char escape = text[i + 1];
        QChar unit;
        int length = 2;
        switch (escape) {
            case '"':
                unit = QLatin1Char('"');
                break;
            case '\\':
                unit = QLatin1Char('\\');
                break;
            case '/':
                unit = QLatin1Char('/');
                break;
            case 'b':
                unit = QLatin1Char('\b');
                break;
            case 'f':
                unit = QLatin1Char('\f');
                break;
            case 'n':
                unit = QLatin1Char('\n');
                break;
            case 'r':
                unit = QLatin1Char('\r');
                break;
            case 't':
                unit = QLatin1Char('\t');
                break;
            case 'u': {
                if (i + 6 > size) return false;
                ushort value = 0;
                for (int k = i + 2; k < i + 6; ++k) {
                    const int digit = HexDigit(text[k]);
                    if (digit < 0) return false;
                    value = static_cast<ushort>(value * 16 + digit);
                }
                unit = QChar(value);
                length = 6;
                break;
            }
            default:
                // Qt takes any other escaped byte as the character it stands for.
                unit = QChar(static_cast<uchar>(escape));
                break;
        }
        if (decoded != nullptr) decoded->append(unit);
        i += length;
        run = i;
    }
    return false;
}

}  // namespace

QString CheckedJson::Refusal(const QByteArray& text) {
    std::vector<Container> open;
    const char* data = text.constData();
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const char c = data[i];
        switch (c) {
            case '{':
            case '[':
                if (open.size() >= static_cast<size_t>(kMaxDepth)) {
                    return QStringLiteral("nested deeper than %1 levels").arg(kMaxDepth);
                }
                open.push_back(Container{c == '{', c == '{', {}});
                break;
            case '}':
            case ']':
                if (open.empty() || open.back().object != (c == '}')) return {};
                open.pop_back();
                break;
            case ',':
                if (!open.empty() && open.back().object) open.back().expectingKey = true;
                break;
            case ':':
                if (!open.empty() && open.back().object) open.back().expectingKey = false;
                break;
            case '"': {
                const bool key = !open.empty() && open.back().object && open.back().expectingKey;
                QString decoded;
                if (!ReadString(data, size, &i, key ? &decoded : nullptr)) return {};
                if (key) {
                    Container& object = open.back();
                    if (object.keys.contains(decoded)) {
                        return QStringLiteral("duplicate key in an object at depth %1").arg(open.size());
                    }
                    object.keys.insert(decoded);
                    object.expectingKey = false;
                }
                break;
            }
            default:
                break;
        }
    }
    return {};
}

QJsonDocument CheckedJson::Parse(const QByteArray& text, QString* reason) {
    const QString refusal = Refusal(text);
    if (!refusal.isEmpty()) {
        if (reason != nullptr) *reason = refusal;
        return {};
    }
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (document.isNull() && reason != nullptr) {
        *reason = QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset);
    }
    return document;
}
