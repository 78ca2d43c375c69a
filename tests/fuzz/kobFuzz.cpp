// An entry point for coverage-guided fuzzing. Each build of it (KOB_FUZZ_TARGET) feeds its input to one part of the
// language, through a script that finds the input, read as UTF-8, in the variable `input`. The script runs in a new
// safe interpreter with command and time limits, as untrusted scripts do. Every error is expected; a crash, a leak, a
// sanitiser report or a panic is a fault.
//
// Run one with, for instance: build/fuzz/bin/kobfuzz-regexp -max_total_time=300 corpus/
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/kobPlatform.h"
#include "kob.h"

namespace {

struct Target {
    std::string_view name;
    const char* script;
};

// Two-part inputs split at the first line end.
constexpr Target kTargets[] = {
    {"script", "eval $input"},
    {"expr", "expr $input"},
    {"regexp",
     "lassign [split $input \n] p s; catch {regexp -all -inline -- $p $s}; catch {regsub -all -- $p $s {&\\1}};"
     "regexp -about -- $p"},
    {"binary",
     "lassign [split $input \n] f d; catch {binary format $f 1 -2 3.5 abc {1 2 3}}; binary scan $d $f a b c d"},
    {"format", "format $input 1 -2 3.5 abc 99999999999999999999 {a b}"},
    {"scan", "lassign [split $input \n] s f; scan $s $f a b c d e"},
    {"clock", "lassign [split $input \n] s f; catch {clock scan $s -base 0 -timezone :UTC};"
              "catch {clock scan $s -format $f -timezone :UTC}; clock format 86400 -format $f -timezone +0130"},
    {"assemble", "::kob::unsupported::assemble $input"},
    {"encoding", "foreach e [::kob::encoding::names] {foreach p {strict replace kob8} {"
                 "catch {::kob::encoding::convertfrom -profile $p $e $input}; catch {::kob::encoding::convertto "
                 "-profile $p $e $input}"
                 "}}"},
};

const char* TargetScript() {
    for (const Target& target : kTargets) {
        if (target.name == KOB_FUZZ_TARGET) return target.script;
    }
    return nullptr;
}

// The trusted interpreter that makes a new safe one for each input, so that no input sees what another left.
Kob_Interp* Parent() {
    Kob_Interp* interp = Kob_CreateInterp();
    if (Kob_Init(interp) != KOB_OK) std::fprintf(stderr, "%s\n", Kob_GetString(Kob_GetObjResult(interp)));
    return interp;
}

}  // namespace

// The script library is found from the program's own name, as the shell finds it.
extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    Kob_InitSubsystems();
    KobpSetInitialEncodings();
    KobpFindExecutable((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Kob_Interp* const parent = Parent();
    static const std::string script =
        std::string("interp create -safe box\n"
                    "interp limit box commands -value 20000\n"
                    "interp limit box time -milliseconds [expr {[clock milliseconds] + 2000}]\n"
                    "box eval [list set input [encoding convertfrom -profile replace utf-8 $bytes]]\n"
                    "catch {box eval {") +
        TargetScript() + "}}\ninterp delete box\n";

    Kob_Obj* bytes = Kob_NewByteArrayObj(data, static_cast<Kob_Size>(size));
    Kob_IncrRefCount(bytes);
    Kob_SetVarObj(parent, "bytes", nullptr, bytes, 0);
    Kob_DecrRefCount(bytes);
    if (Kob_EvalScript(parent, script.c_str(), -1, 0) != KOB_OK) {
        std::fprintf(stderr, "%s\n", Kob_GetString(Kob_GetObjResult(parent)));
        std::abort();  // the harness itself failed, which no input may cause
    }
    return 0;
}
