#include "qt_app.h"

#include <QApplication>

namespace pv::test {

void ensureQtApplication() {
    if (QCoreApplication::instance()) return;
    // Off screen unless the environment names a platform. Asked on the command
    // line, not through the environment: other threads of the test (HTTP
    // requests looking up proxies) may be reading the environment by now.
    static char name[] = "ui_window_tests";
    static char platformOption[] = "-platform";
    static char offscreen[] = "offscreen";
    static char* argv[] = {name, platformOption, offscreen, nullptr};
    static int argc = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? 3 : 1;
    new QApplication(argc, argv);
}

}  // namespace pv::test

// Fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
