// One QCoreApplication for the whole test binary, created on the test's main thread.
#include "qt_test_support.h"

#include <QCoreApplication>

void EnsureCoreApplication() {
    static int argc = 1;
    static char name[] = "line_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}
