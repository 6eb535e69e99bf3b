// Entry point of the core tests: each runs in its own test environment.

#include "support/test_environment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const TestEnvironment environment;
    if (!environment.isValid())
        return 2;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
