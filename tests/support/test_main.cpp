// Test entry: the main loop belongs to the thread that runs the tests; what the tests started
// and did not stop ends before the program does.
#include <gtest/gtest.h>

#include "platform/dispatch/main_loop.h"
#include "tests/support/test_program_end.h"

int main(int argc, char** argv) {
    platform::dispatch::main();
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    korvane::test::endTestProgram();
    return status;
}
