// The base of unit tests that need an interpreter.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "values/kobObj.h"

class InterpTest : public testing::Test {
protected:
    ~InterpTest() override { Kob_DeleteInterp(interp); }

    std::string Result() { return std::string(Str(Kob_GetObjResult(interp))); }

    // The result of a script, which must end with the given code.
    std::string Eval(std::string_view script, int code = KOB_OK) {
        EXPECT_EQ(Kob_EvalObjEx(interp, NewString(script), 0), code) << script << "\n" << Result();
        return Result();
    }

    Kob_Interp* const interp = Kob_CreateInterp();
};
