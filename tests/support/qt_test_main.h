#pragma once
// Entry point of the window tests: the offscreen platform, a private runtime folder, fresh
// per-user settings and program folders (as the core tests get), and the protocol database.

#include <QObject>

int runWindowTest(QObject& test, int argc, char** argv);

#define TRACELET_WINDOW_TEST_MAIN(TestClass)                                                       \
    int main(int argc, char** argv) {                                                              \
        TestClass test;                                                                            \
        return runWindowTest(test, argc, argv);                                                    \
    }
