#pragma once

#include <QApplication>

// The application object of a test program with widgets: made before the first test and
// destroyed after the last one, before the program's exit handlers run (an application object
// in a static would go after Qt's own statics, and crash there).
QApplication& App();
