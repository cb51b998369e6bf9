// LineConfigServiceProcess: runs tools/services/line_config_service.py for one test.
//
// Starts the stand-in on a free port of 127.0.0.1 with its own temporary folder (answer file,
// request log, port file), and stops it when destroyed; the child also dies with the test process.
#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "child_process.h"

class LineConfigServiceProcess {
public:
    // `answer` is the served file's text; `options` are extra command-line options.
    explicit LineConfigServiceProcess(const QString& answer, const QStringList& options = {});
    LineConfigServiceProcess(const LineConfigServiceProcess&) = delete;
    LineConfigServiceProcess& operator=(const LineConfigServiceProcess&) = delete;

    bool Started() const { return m_port > 0; }
    QString Url(const QString& path = QStringLiteral("/config")) const;
    // Replaces the answer for the following requests.
    void SetAnswer(const QString& answer);
    // Every request recorded so far: objects with "path", "headers" ([[name, value], ...]), "mode".
    QJsonArray Requests() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<tandrel::test::ChildProcess> m_process;
    int m_port = 0;
};
