// LineConfigStub: an in-process stand-in for the line-configuration service that answers every
// request with one fixed JSON body, for tests (and a fuzz target) that need the orchestrator to get
// an adapter without a service process.
//
// Listens on a free port of 127.0.0.1 on a thread of its own "config-stub" (the orchestrator's fetch
// blocks the main thread), one connection at a time; stopped and joined by the destructor. Written
// with plain sockets, independently of the code under test.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <thread>

class LineConfigStub {
public:
    explicit LineConfigStub(const QByteArray& body);
    ~LineConfigStub();
    LineConfigStub(const LineConfigStub&) = delete;
    LineConfigStub& operator=(const LineConfigStub&) = delete;

    bool Started() const { return m_port > 0; }
    QString Url() const;
    int Requests() const { return m_requests; }

    // A successful answer naming `vendor`, in the member names Context() sets.
    static QByteArray Answer(const QString& vendor);
    // Points the process-wide context at this stub with the answer's member names.
    void PointContextHere() const;

private:
    void Serve();

    const QByteArray m_body;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};
