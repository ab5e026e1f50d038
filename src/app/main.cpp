#include <QApplication>
#include <cstdio>

#include "app/molvane_app.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Molvane Velquist"));
    CMolvaneVelquistApp app;
    if (!app.InitInstance(QApplication::arguments().mid(1))) {
        std::fprintf(stderr, "molvane-velquist: %s\n", qPrintable(app.Error()));
        return 2;
    }
    return application.exec();
}
