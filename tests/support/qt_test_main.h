#pragma once
// Entry point of the window tests: the test environment, then the application with its names,
// the C locale's digit grouping and the protocol database; the test object comes last, so its
// members may be widgets.

#include "support/test_environment.h"

#include <QApplication>
#include <QTest>

class WindowTestSetup {
  public:
    WindowTestSetup(int& argc, char** argv);
    bool isReady() const { return m_ready; }

  private:
    TestEnvironment m_environment;
    QApplication m_application;
    bool m_ready = false;
};

#define TRACELET_WINDOW_TEST_MAIN(TestClass)                                                       \
    int main(int argc, char** argv) {                                                              \
        const WindowTestSetup setup(argc, argv);                                                   \
        if (!setup.isReady())                                                                      \
            return 2;                                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
