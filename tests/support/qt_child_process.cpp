// startTiedToTest: setpriv in front of the program.
#include "qt_child_process.h"

namespace tandrel::test {

void startTiedToTest(QProcess& process, const QString& program, const QStringList& arguments) {
    process.start(QStringLiteral("setpriv"), QStringList{"--pdeathsig", "KILL", "--", program} + arguments);
}

}  // namespace tandrel::test
