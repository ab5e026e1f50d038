/*
 * Makes the test program's one QApplication in a gtest global environment, built before the first
 * test and reset after the last; App() returns it through QCoreApplication::instance().
 */
#include "widget_app.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class WidgetAppEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Static, because QApplication keeps references to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "widget_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

  private:
    std::unique_ptr<QApplication> m_app;
};

::testing::Environment* const g_widgetApp =
    ::testing::AddGlobalTestEnvironment(new WidgetAppEnvironment);

}  // namespace

QApplication& App() {
    return *static_cast<QApplication*>(QCoreApplication::instance());
}
