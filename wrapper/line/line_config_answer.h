// LineConfigAnswer: the line-configuration service's answer, read with the member names the
// studio gave for its result code, its data and its message.
//
// Only a JSON object whose result code is exactly 0 and whose data member is present and not null
// is accepted. Plain value; any thread (the orchestrator reads it on the main thread).
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

struct LineConfigAnswer {
    enum class Outcome {
        Accepted,     // code 0 with data
        NotAnObject,  // not JSON, or JSON that is no object
        Refused,      // a code that is missing, no integer or not 0, or no data
    };

    Outcome outcome = Outcome::NotAnObject;
    int parseError = 0;  // the JSON parser's error; 0 when the text was JSON but no object
    int code = 0;        // the result code; 0 when there was none to read
    QString message;     // the message member as text (empty when missing)
    QVariantMap data;    // the data object when accepted (empty when the data is no object)

    static LineConfigAnswer Read(const QByteArray& body, const QString& codeKey, const QString& dataKey,
                                 const QString& messageKey);
};
