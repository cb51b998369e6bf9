// CheckedJson: reads JSON text from outside (the studio's messages, the line-configuration answer)
// into a QJsonDocument, refusing what Qt should not be given.
//
// Qt 5.15's parser leaks the first value of a key that appears twice in one object when that value
// is an object or an array, so text with a duplicate key is refused before it reaches Qt, as is
// text nested deeper than Qt itself accepts. The check is one pass over the text with an explicit
// stack (no recursion); everything else about validity is left to Qt. No state, any thread.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

class CheckedJson {
public:
    // Deeper nesting is refused (Qt's own limit).
    static constexpr int kMaxDepth = 1024;

    // The document, or a null one when the text is refused or is not JSON; `reason` (when given)
    // then says why, in words fit for a log line (never the text itself).
    static QJsonDocument Parse(const QByteArray& text, QString* reason = nullptr);
    // Empty when the text has no duplicate key and no nesting past kMaxDepth, else why not. Text that
    // is not JSON may pass: Qt refuses it.
    static QString Refusal(const QByteArray& text);
};
