// Runs widget tests inside a QApplication (offscreen under ctest, or a real X display).

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    // ctest lists the cases by running the program without the test's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
