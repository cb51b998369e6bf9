// Starting a QProcess so that it gets SIGKILL when the test process dies, even by SIGKILL: Qt 5 has no
// hook in the child, so util-linux's setpriv sets the parent-death signal and then executes the program
// (same process id). A crashed or killed test leaves nothing running. Thread that owns the QProcess;
// the signal comes when that thread ends, so keep such processes on the test's main thread.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace tandrel::test {

void startTiedToTest(QProcess& process, const QString& program, const QStringList& arguments);

}  // namespace tandrel::test
