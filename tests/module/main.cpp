// The module tests' main: GoogleTest's, unless this run is a child rendering in a process of
// its own (fresh_process.h).
#include <gtest/gtest.h>

#include "fresh_process.h"

int main(int argc, char** argv) {
    if (const auto status = velmora_test::runChildIfAsked(argc, argv)) return *status;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
