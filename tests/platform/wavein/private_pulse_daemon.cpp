// A private PulseAudio daemon for the tests that need real audio devices.
#include "private_pulse_daemon.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <csignal>
#include <cstdlib>

namespace {

// A short write counts as failure too: `write` returns the number of bytes taken, or -1, and that
// must equal the length of the text.
bool WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

}  // namespace

PrivatePulseDaemon::PrivatePulseDaemon() = default;

// The members are destroyed after this body, so the daemon has ended before `m_dir` removes the
// folder that holds its socket.
PrivatePulseDaemon::~PrivatePulseDaemon() { stop(); }

// Starts from the caller's environment and redirects only what PulseAudio looks up. The socket
// path must match the one `start()` gives to the protocol module.
QProcessEnvironment PrivatePulseDaemon::clientEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_dir.path() + "/home");
    env.insert("XDG_RUNTIME_DIR", m_dir.path() + "/runtime");
    env.insert("XDG_CONFIG_HOME", m_dir.path() + "/home/.config");
    env.insert("PULSE_SERVER", "unix:" + m_dir.path() + "/native");
    env.insert("PULSE_CLIENTCONFIG", m_dir.path() + "/client.conf");
    // A default device chosen in the user's session would name a sink or source that this daemon
    // does not have.
    env.remove("PULSE_SINK");
    env.remove("PULSE_SOURCE");
    return env;
}

bool PrivatePulseDaemon::start(const QStringList& sinks, QString& error, const QStringList& modules) {
    if (!m_dir.isValid()) {
        error = "no temporary folder";
        return false;
    }
    const QString base = m_dir.path();
    QDir().mkpath(base + "/home/.config/pulse");
    QDir().mkpath(base + "/runtime");
    // The runtime folder must be private to its owner, as XDG requires.
    QFile::setPermissions(base + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!WriteText(base + "/client.conf", "autospawn = no\n")) {
        error = "cannot write client.conf";
        return false;
    }
    const QProcessEnvironment env = clientEnvironment();
    // The test process itself talks to this daemon only, and never spawns one.
    for (const char* name :
         {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "PULSE_SERVER", "PULSE_CLIENTCONFIG"}) {
        setenv(name, env.value(name).toUtf8().constData(), 1);
    }
    unsetenv("PULSE_SINK");
    unsetenv("PULSE_SOURCE");

    // setpriv makes the daemon end with the test process, even when the test crashes.
    QStringList arguments{"--pdeathsig",
                          "TERM",
                          "pulseaudio",
                          "-n",
                          "--daemonize=no",
                          "--exit-idle-time=-1",
                          "--use-pid-file=no",
                          "--log-target=stderr",
                          "--log-level=error",
                          "--disallow-module-loading=no",
                          "-L",
                          "module-native-protocol-unix auth-anonymous=1 socket=" + base + "/native"};
    // `arg` replaces both `%1`, so "Music" becomes the name and the description, and its monitor
    // source reads "Monitor of Music". A name with spaces would split the module arguments.
    for (const QString& sink : sinks) {
        arguments << "-L"
                  << QString("module-null-sink sink_name=%1 sink_properties=device.description=%1").arg(sink);
    }
    for (const QString& module : modules) arguments << "-L" << module;
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start("setpriv", arguments);
    // This reports only that `setpriv` was launched. It then executes pulseaudio in the same
    // process, so `processId()` is the daemon's own, which `freeze()` and `thaw()` rely on.
    if (!m_daemon.waitForStarted(5000)) {
        error = "pulseaudio does not start: " + m_daemon.errorString();
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_daemon.state() != QProcess::Running) {
            error = "pulseaudio ended early";
            return false;
        }
        QProcess info;
        info.setProcessEnvironment(env);
        info.start("pactl", {"list", "short", "sinks"});
        if (info.waitForFinished(2000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0) {
            const QString out = QString::fromUtf8(info.readAllStandardOutput());
            bool all = true;
            // The protocol module is loaded before the sinks, so an answer alone is not enough:
            // each name must be listed. With no sinks, the first successful answer suffices. The
            // further modules are not checked.
            for (const QString& sink : sinks) all = all && out.contains(sink);
            if (all) return true;
        } else {
            // Bounds the time spent on a `pactl` that hangs; for one that has already exited with
            // an error this does nothing.
            info.kill();
            info.waitForFinished(1000);
        }
        QThread::msleep(50);
    }
    error = "pulseaudio not ready within 10 s";
    return false;
}

// SIGSTOP cannot be caught, and the sockets stay open, so clients see silence instead of a lost
// connection.
bool PrivatePulseDaemon::freeze() {
    return m_daemon.state() == QProcess::Running && ::kill(static_cast<pid_t>(m_daemon.processId()), SIGSTOP) == 0;
}

bool PrivatePulseDaemon::thaw() {
    return m_daemon.state() == QProcess::Running && ::kill(static_cast<pid_t>(m_daemon.processId()), SIGCONT) == 0;
}

// Asks first and kills after 5 s, so it may block for up to about 10 s. Calling it again is
// harmless.
void PrivatePulseDaemon::stop() {
    if (m_daemon.state() == QProcess::NotRunning) return;
    // A stopped process keeps SIGTERM pending until it runs again.
    thaw();
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}
