// The instructions on strings and patterns.
#include "compile/kobStringClasses.h"
#include "execute/kobRun.h"
#include "regex/kobRegexp.h"
#include "values/kobArithmetic.h"
#include "values/kobIndex.h"
#include "values/kobMatchObj.h"
#include "values/kobStringOps.h"

namespace {

Step Compare(Run& run, Relation relation) { return run.Decide(2, StringsRelate(relation, run.At(1), run.At(0))); }
Step Trim(Run& run, TrimSide side) { return run.Give(2, StringTrim(run.At(1), Str(run.At(0)), side)); }

Step ChangeCase(Run& run, LetterCase letterCase) {
    return run.Give(1, StringToCase(run.At(0), letterCase, KOB_STRING_IN_PLACE));
}

}  // namespace

Step ExecStrcat(Run& run) {
    return run.Give(run.Uint1(), KobStringCat(run.interp, run.Values(run.Uint1()), KOB_STRING_IN_PLACE));
}

Step ExecConcatStk(Run& run) { return run.Give(run.Int4(), Kob_ConcatObj(run.Int4(), run.Values(run.Int4()).data())); }

Step ExecStreq(Run& run) { return Compare(run, Relation::Equal); }
Step ExecStrneq(Run& run) { return Compare(run, Relation::NotEqual); }
Step ExecStrlt(Run& run) { return Compare(run, Relation::Less); }
Step ExecStrgt(Run& run) { return Compare(run, Relation::Greater); }
Step ExecStrle(Run& run) { return Compare(run, Relation::LessOrEqual); }
Step ExecStrge(Run& run) { return Compare(run, Relation::GreaterOrEqual); }
Step ExecStrcmp(Run& run) { return run.Give(2, NewInt(KobStringCmp(run.At(1), run.At(0), false))); }

Step ExecStrlen(Run& run) { return run.Give(1, NewInt(CharLength(run.At(0)))); }
Step ExecStrindex(Run& run) { return run.Give(2, StringIndex(run.interp, run.At(1), run.At(0))); }
Step ExecStrrange(Run& run) { return run.Give(3, StringRange(run.interp, run.At(2), run.At(1), run.At(0))); }

Step ExecStrrangeImm(Run& run) {
    Kob_Size end = CharLength(run.At(0)) - 1;
    if (end < 0) return Step::Next;
    return run.Give(1, StringRange(run.At(0), KobIndexDecode(run.Int4(1), end), KobIndexDecode(run.Int4(5), end)));
}

Step ExecStrreplace(Run& run) {
    return run.Give(4, StringReplaceRange(run.interp, run.At(3), run.At(2), run.At(1), run.At(0), KOB_STRING_IN_PLACE));
}

Step ExecStrmap(Run& run) { return run.Give(3, StringMap(run.interp, run.At(0), run.Values(2, 1))); }
Step ExecStrfind(Run& run) { return run.Give(2, NewInt(KobStringFirst(run.At(1), run.At(0)))); }
Step ExecStrrfind(Run& run) { return run.Give(2, NewInt(KobStringLast(run.At(1), run.At(0)))); }

Step ExecStrtrim(Run& run) { return Trim(run, TrimSide::Both); }
Step ExecStrtrimLeft(Run& run) { return Trim(run, TrimSide::Left); }
Step ExecStrtrimRight(Run& run) { return Trim(run, TrimSide::Right); }

Step ExecStrcaseUpper(Run& run) { return ChangeCase(run, LetterCase::Upper); }
Step ExecStrcaseLower(Run& run) { return ChangeCase(run, LetterCase::Lower); }
Step ExecStrcaseTitle(Run& run) { return ChangeCase(run, LetterCase::Title); }

Step ExecStrclass(Run& run) {
    return run.Decide(1, FirstCharOutside(run.At(0), kStringClassTable[run.Uint1()].test) < 0);
}
Step ExecStrmatch(Run& run) { return run.Decide(2, KobStringMatchObj(run.At(0), run.At(1), run.Int1())); }

Step ExecRegexp(Run& run) {
    RegexpRef regexp = GetRegexp(run.interp, run.At(1), run.Int1());
    int matched = regexp ? Kob_RegExpExecObj(run.interp, regexp, run.At(0), 0, 0, 0) : -1;
    return matched < 0 ? run.Raise() : run.Decide(2, matched > 0);
}
