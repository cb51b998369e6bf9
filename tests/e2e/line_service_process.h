// LineServiceProcess: tools/services' line-configuration service on a free port of 127.0.0.1,
// answering with a JSON file the test can rewrite between requests.
//
// Used from the test's thread only; stopped (and waited for) when it goes.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>

class LineServiceProcess {
public:
    explicit LineServiceProcess(const QString& workDir);
    ~LineServiceProcess();

    // Starts the service answering {"code":0,"msg":"ok","data":data}; true once its port is known.
    bool Start(const QJsonObject& data);
    // The answer of the next requests.
    void SetData(const QJsonObject& data);
    QString Url() const;

private:
    QString m_workDir;
    QProcess m_process;
    int m_port = 0;
};
