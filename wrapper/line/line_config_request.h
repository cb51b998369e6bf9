// LineConfigRequest: the HTTP GET that fetches the line configuration.
//
// One libcurl easy transfer with the settings the line-configuration service expects (TLS verified,
// ALPN off, redirects followed, 5 s connect and total time-out), tried up to three times while it
// fails at transport level. Header lines that could split the request are left out. Runs on the
// caller's thread (the main thread) and blocks it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class LineConfigRequest {
public:
    static constexpr int kMaxAttempts = 3;
    static constexpr long kTimeoutSeconds = 5;

    struct Result {
        int performCode = 0;    // libcurl result of the last attempt (0 success)
        long responseCode = 0;  // HTTP status of the last attempt, 0 when there was none
        QByteArray body;        // the body received by the last attempt only
    };

    explicit LineConfigRequest(const QString& url);

    // Adds "name:value". A name or value holding CR or LF, or an empty name with a value, is left
    // out with a warning; values are never logged (one of them is the studio's token).
    void AddHeader(const QString& name, const QString& value);
    Result Perform() const;

private:
    QByteArray m_url;
    QList<QByteArray> m_headers;
    int m_headerCount = 0;  // headers offered, including those left out
};
