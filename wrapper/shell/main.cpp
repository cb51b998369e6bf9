// tandrel32: the studio's co-host line helper.
//
// Checks the command line, builds the object tree (communicator -> executer -> orchestrator),
// connects back to the studio's local server named by "--server_name", opens the dated log file
// and runs the event loop until the heartbeat watchdog ends it. Everything here runs on the main
// thread.
#include <util/base.h>

#include <QCoreApplication>
#include <QString>

#include "wrapper/shell/log_files.h"
#include "wrapper/shell/log_stream.h"
#include "wrapper/shell/tandrel_communicator.h"
#include "wrapper/vendors/vendor_registry.h"

namespace {

constexpr int kExitTooFewArguments = -1;
constexpr int kExitServerNameMissing = -2;
constexpr int kExitNotConnected = -3;
constexpr int kLogRetentionDays = 10;

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) return kExitTooFewArguments;

    // The first "--server_name" wins; every other argument is left to the application object.
    QString serverName;
    for (int i = 1; i < argc; ++i) {
        if (QString::fromUtf8(argv[i]) != QLatin1String("--server_name")) continue;
        if (i + 1 >= argc) return kExitServerNameMissing;
        serverName = QString::fromUtf8(argv[i + 1]);
        break;
    }

    // Declared first so that it outlives the object tree: the destructors still log after the file
    // is closed, and those lines must find a live (closed) stream, not a destroyed one.
    LogStream logStream;
    int exitCode = 0;
    {
        QCoreApplication app(argc, argv);
        RegisterBuiltInVendors();
        TandrelCommunicator communicator;
        if (!communicator.Connect(serverName)) return kExitNotConnected;

        logStream.Open(LogFilePath());
        // libobs 29 has no output level of its own; LogHandler drops lines above kLogOutputLevel.
        base_set_log_handler(LogHandler, &logStream);
        PurgeOldLogs(kLogRetentionDays);
        blog(LOG_INFO, "main");

        exitCode = app.exec();
        logStream.Close();
    }
    base_set_log_handler(LogHandler, nullptr);
    return exitCode;
}
