// LineConfigRequest: the HTTP GET that fetches the line configuration.
//
// One libcurl easy transfer with the settings the line-configuration service expects (TLS verified,
// ALPN off, 5 s connect and total time-out), tried up to three times while it fails at transport
// level. Every answer is bounded: a body of at most 1 MiB and at most 5 redirects, followed here
// rather than by libcurl so that the studio's headers (its token among them) go only to the
// scheme, host and port the studio named. Header lines that could split the request are left out.
// Runs on the caller's thread (the main thread) and blocks it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>

class ContextParameter;

struct LineConfigTimeouts {
    std::chrono::milliseconds connect{5000};  // for each connection
    std::chrono::milliseconds total{5000};    // for each attempt, its redirects included
};

class LineConfigRequest {
public:
    static constexpr int kMaxAttempts = 3;
    static constexpr int kMaxRedirects = 5;
    static constexpr qsizetype kMaxBodyBytes = 1024 * 1024;

    struct Result {
        int performCode = 0;    // libcurl result of the last attempt (0 success)
        long responseCode = 0;  // HTTP status of the last answer, 0 when there was none
        QByteArray body;        // the body of the last answer only
    };

    explicit LineConfigRequest(const QString& url, LineConfigTimeouts timeouts = {});

    // The request to the context's service with the studio's headers in their fixed order; the
    // "qxchannelId" header only when `channelId` is not empty.
    static LineConfigRequest FromContext(const ContextParameter& context, const QString& channelId,
                                         LineConfigTimeouts timeouts = {});

    // Adds "name:value". A name that is no HTTP token, a value holding CR, LF or NUL, or an empty
    // name with a value, is left out with a warning; values are never logged (one of them is the
    // studio's token).
    void AddHeader(const QString& name, const QString& value);
    // The header lines as they are handed to libcurl, in order.
    const QList<QByteArray>& HeaderLines() const { return m_headers; }
    Result Perform() const;

private:
    QByteArray m_url;
    LineConfigTimeouts m_timeouts;
    QList<QByteArray> m_headers;
    int m_headerCount = 0;  // headers offered, including those left out
};
