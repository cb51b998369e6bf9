// The helper's log files: where they go, what they are called, how old ones are purged, and the
// libobs log handler that writes every `blog` line into the open LogStream.
//
// Folder: beside the program's application-data folder, "<app-data parent>/quexon-studio/logs/";
// the program never creates it. File: "<executable base name> yyyy-MM-dd hh-mm-ss.txt", one per
// start. LogHandler runs on whichever thread calls `blog`.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdarg>

// Lines above this libobs level (per-speaker and statistics detail) are not written.
constexpr int kLogOutputLevel = 300;
// At most this many bytes of a formatted message are written.
constexpr int kLogMessageMaxBytes = 4094;

// The log folder with a trailing "/", or empty when the platform has no application-data location.
QString LogDirectory();
// Folder plus the file name for a start at `now`; empty when the folder is empty.
QString LogFilePath(const QDateTime& now = QDateTime::currentDateTime());
// Deletes this program's log files last modified more than `days` days before `now`.
void PurgeOldLogs(int days, const QDateTime& now = QDateTime::currentDateTime());
// libobs log handler; `param` is the LogStream to write to (null: the line is dropped).
void LogHandler(int level, const char* format, va_list args, void* param);
