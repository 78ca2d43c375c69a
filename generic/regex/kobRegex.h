// The regular-expression engine: it compiles and matches arrays of code points, and knows nothing of values.
#pragma once

#include <string>

#include "kob.h"

enum RegexCompileFlag : int {
    REG_BRE = KOB_REG_BRE,
    REG_EXTENDED = KOB_REG_EXTENDED,
    REG_ARE_EXTRAS = KOB_REG_ARE_EXTRAS,
    REG_ARE = KOB_REG_ARE,
    REG_LITERAL = KOB_REG_LITERAL,
    REG_ICASE = KOB_REG_ICASE,
    REG_NOSUB = KOB_REG_NOSUB,
    REG_FREE_SPACING = KOB_REG_FREE_SPACING,
    REG_LINE_STOP = KOB_REG_LINE_STOP,
    REG_LINE_ANCHOR = KOB_REG_LINE_ANCHOR,
    REG_NEWLINE = KOB_REG_NEWLINE,
    REG_WANT_DETAILS = KOB_REG_WANT_DETAILS,
    REG_START_ONLY = KOB_REG_START_ONLY,
    REG_TEST_EQUIV = 0x1000,  // for testing: the equivalence class of "x" also holds "y"
    REG_DUMP = 0x2000,        // the compiler shows its stages on standard output
};

enum RegexExecFlag : int {
    REG_NOTBOL = KOB_REG_NOTBOL,
    REG_NOTEOL = KOB_REG_NOTEOL,
    REG_TRACE = 0x8,      // has no effect
    REG_FEW_SETS = 0x20,  // for testing: a tiny DFA cache
};

// What a pattern was found to use or to be.
enum RegexInfoFlag : int {
    REG_UBACKREF = 0x1,
    REG_ULOOKAHEAD = 0x2,
    REG_UBOUNDS = 0x4,
    REG_UBRACES = 0x8,
    REG_UBSALNUM = 0x10,
    REG_UPBOTCH = 0x20,
    REG_UBBS = 0x40,
    REG_UNONPOSIX = 0x80,
    REG_UUNSPEC = 0x100,
    REG_UUNPORT = 0x200,
    REG_ULOCALE = 0x400,
    REG_UEMPTYMATCH = 0x800,
    REG_UIMPOSSIBLE = 0x1000,
    REG_USHORTEST = 0x2000,
};

enum RegexCode : int {
    REG_OKAY,
    REG_NOMATCH,
    REG_BADPAT,
    REG_ECOLLATE,
    REG_ECTYPE,
    REG_EESCAPE,
    REG_ESUBREG,
    REG_EBRACK,
    REG_EPAREN,
    REG_EBRACE,
    REG_BADBR,
    REG_ERANGE,
    REG_ESPACE,
    REG_BADRPT,
    REG_ASSERT = 15,
    REG_INVARG,
    REG_MIXED,
    REG_BADOPT,
    REG_ETOOBIG,
    REG_ECOLORS,
};

inline constexpr int REGEX_TAG = 0xFED7;

struct RegexProgram;

struct regex_t {
    int validTag = 0;
    int infoFlags = 0;
    Kob_Size re_nsub = 0;  // the capturing groups
    RegexProgram* compiledData = nullptr;
};

struct RegexDetails {
    // From where a longer text could still change the outcome, to the end of the text.
    Kob_RegExpIndices reachRange = {-1, -1};
};

// Each answers a RegexCode. `matches` receives `nmatch` ranges: the whole match, then the groups, -1 where unset.
int KobReComp(regex_t* re, const Kob_UniChar* pattern, size_t length, int compileFlags);
int KobReExec(regex_t* re, const Kob_UniChar* text, size_t length, RegexDetails* details, size_t nmatch,
              Kob_RegExpIndices matches[], int execFlags);
// The same for a text whose characters are each one byte.
int KobReExec(regex_t* re, const unsigned char* text, size_t length, RegexDetails* details, size_t nmatch,
              Kob_RegExpIndices matches[], int execFlags);
void KobReFree(regex_t* re);

std::string RegexCodeName(int code);
std::string RegexCodeText(int code);
