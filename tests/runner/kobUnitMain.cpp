// kobunit: the GoogleTest cases, in a process that has been brought up as a shell's would be.
#include <gtest/gtest.h>

#include "base/kobPlatform.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    Kob_InitSubsystems();
    KobpSetInitialEncodings();
    KobpFindExecutable(argv[0]);
    int status = RUN_ALL_TESTS();
    Kob_Finalize();
    return status;
}
