// Log folder, file name, purge and the libobs handler.
#include "wrapper/shell/log_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "wrapper/shell/log_stream.h"

namespace {

// The executable's file name up to its first ".".
QString ExecutableBaseName() { return QFileInfo(QCoreApplication::applicationFilePath()).baseName(); }

}  // namespace

// Swaps the last component of the application-data path for the studio's folder: "/data/tandrel32"
// gives "/data/quexon-studio/logs/". An empty location is passed on as empty, so the callers can
// stop instead of using a path at the file system root.
QString LogDirectory() {
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (appData.isEmpty()) return {};
    return appData.left(appData.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/quexon-studio/logs/");
}

QString LogFilePath(const QDateTime& now) {
    const QString directory = LogDirectory();
    if (directory.isEmpty()) return {};
    return directory + ExecutableBaseName() + now.toString(QStringLiteral(" yyyy-MM-dd ")) +
           now.toString(QStringLiteral("hh-mm-ss")) + QStringLiteral(".txt");
}

// The comparison is strict: with 10 days, a file modified exactly 10 days before now stays.
// Symbolic links are left out of the listing.
void PurgeOldLogs(int days, const QDateTime& now) {
    const QString directory = LogDirectory();
    if (directory.isEmpty()) return;
    const QDir folder(directory);
    const QFileInfoList files = folder.entryInfoList({ExecutableBaseName() + QStringLiteral("*.txt")},
                                                     QDir::Files | QDir::NoSymLinks | QDir::CaseSensitive);
    for (const QFileInfo& file : files) {
        // A file that cannot be deleted stays; nothing is reported.
        if (file.lastModified().addDays(days) < now) QFile::remove(file.absoluteFilePath());
    }
}

void LogHandler(int level, const char* format, va_list args, void* param) {
    auto* stream = static_cast<LogStream*>(param);
    if (stream == nullptr || level > kLogOutputLevel) return;

    char message[4096] = {};
    // The size includes the terminating zero, so 4095 gives at most 4094 message bytes; longer
    // text is cut.
    vsnprintf(message, kLogMessageMaxBytes + 1, format, args);

    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Counts in units of 100 ns, 10000000 to the second: a remainder of 1234567 is 123 ms.
    const auto ticks =
        std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(now);
    const std::time_t seconds = static_cast<std::time_t>(ticks.count() / 10000000);
    const auto milliseconds = static_cast<unsigned>((ticks.count() % 10000000) / 10000);
    std::tm local{};
    // The reentrant form is needed because several threads may log at once.
    localtime_r(&seconds, &local);
    char timestamp[80] = {};
    const size_t length = std::strftime(timestamp, sizeof(timestamp), "%Y-%m-%d %z %H:%M:%S", &local);
    // The suffix needs five bytes, ".123" and its terminating zero; without that room the time
    // stays in whole seconds.
    if (length > 0 && sizeof(timestamp) - length > 5) {
        std::snprintf(timestamp + length, sizeof(timestamp) - length, ".%03u", milliseconds);
    }
    stream->WriteLine(timestamp, message);
}
