// StudioSession: tools/studio driving a real tandrel32, for end-to-end tests. The studio launches the
// helper, sends what the test writes to its prompt and logs every message it receives to a JSON-lines
// file, which the test reads back while the line runs.
//
// Used from the test's thread only.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <chrono>
#include <vector>

class StudioSession {
public:
    StudioSession(const QString& workDir, const QProcessEnvironment& environment);
    ~StudioSession();

    // Starts the studio with tandrel32; true once the helper has connected.
    bool Start(const QString& tandrel32);
    void Send(const QJsonObject& message);
    // A line for the studio's prompt ("hb off", "quit").
    void Command(const QString& line);

    // The messages received from tandrel32 so far, in order.
    std::vector<QJsonObject> Received() const;
    // Received messages that contain `pattern` (objects recursively, other values exactly).
    std::vector<QJsonObject> Matching(const QJsonObject& pattern) const;
    // Waits until at least `count` received messages contain `pattern`.
    bool WaitFor(const QJsonObject& pattern, size_t count = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Waits until the studio has logged an event of this kind ("disconnected", "helper_exit").
    bool WaitForEvent(const QString& kind, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    std::vector<QJsonObject> Events(const QString& kind) const;
    // Waits until the launched helper has ended (it stays a zombie until the studio reaps it).
    bool WaitForHelperEnd(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

    // Ends the prompt and waits for the studio (and with it the helper); the studio's exit code.
    int Finish(std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    QString m_eventsPath;
    // The studio's local server name: unique per work folder, since tests in other network and process
    // namespaces share the temporary folder the socket lives in.
    QString m_name;
    QProcess m_process;
};

// True when `value` contains every member of `pattern` (the studio's own rule).
bool JsonContains(const QJsonValue& pattern, const QJsonValue& value);
