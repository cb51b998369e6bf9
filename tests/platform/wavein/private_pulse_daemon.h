// PrivatePulseDaemon: a PulseAudio daemon of the test's own, in a temporary folder, with one null
// sink per name given. The test process is pointed at it through PULSE_SERVER and a client
// configuration that never spawns a daemon; stop() (or the destructor) ends the daemon, frozen or
// not. freeze() and thaw() stop and continue the daemon's process, as a hung server would look.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class PrivatePulseDaemon {
public:
    PrivatePulseDaemon();
    ~PrivatePulseDaemon();
    PrivatePulseDaemon(const PrivatePulseDaemon&) = delete;
    PrivatePulseDaemon& operator=(const PrivatePulseDaemon&) = delete;

    // Starts the daemon with null sinks named (and described) as given, and the further modules
    // ("name arguments") given; false with `error` set when it is not ready within 10 s.
    bool start(const QStringList& sinks, QString& error, const QStringList& modules = {});
    void stop();
    bool freeze();
    bool thaw();

    // The environment for PulseAudio clients started by the test (pacat, paplay, pactl).
    QProcessEnvironment clientEnvironment() const;
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
};
