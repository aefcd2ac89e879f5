// Test entry: the main loop belongs to the thread that runs the tests.
#include <gtest/gtest.h>

#include "platform/dispatch/main_loop.h"

int main(int argc, char** argv) {
    platform::dispatch::main();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
