/*
 * Starts the program: it answers --version and exits, or it builds the application and runs it,
 * exiting with code 2 and a message when start-up fails.
 */
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/molvane_app.h"
#include "platform/version.h"

int main(int argc, char** argv) {
    // Answered before the application object, which would need a display.
    for (int i = 1; i < argc; ++i) {
        // Any argument equal to --version answers, wherever it stands among the arguments.
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("molvane-velquist %s\n", MOLVANE_VERSION);
            return 0;
        }
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Molvane Velquist"));
    CMolvaneVelquistApp app;
    // The arguments go on without the program's own name. On failure the reason is printed to
    // stderr and the program exits with 2, without running the event loop.
    if (!app.InitInstance(QApplication::arguments().mid(1))) {
        std::fprintf(stderr, "molvane-velquist: %s\n", qPrintable(app.Error()));
        return 2;
    }
    // Runs until the main window ends the event loop; its result is the program's exit code.
    return application.exec();
}
