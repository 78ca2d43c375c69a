// The "wrong # args" message, which shows the words of a command as the user typed them.

#include "base/kobDString.h"
#include "base/kobListText.h"
#include "interp/kobEnsemble.h"
#include "interp/kobInterp.h"
#include "values/kobLookup.h"
#include "values/kobOutcome.h"

namespace {

// Joins the pieces of the usage text with single spaces. It keeps a flag and does not test for
// empty text, so an empty first piece still gets its space after it.
class UsageLine {
public:
    void addWords(ObjSpan words) {
        for (Kob_Obj* word : words) {
            if (IsIndexWord(word)) {
                add(FullKeyOf(word));
            } else {
                // A fresh DString quotes one word at a time, so it has no earlier element to set a
                // space after; add() places them.
                add(DString().appendElement(Str(word)));
            }
        }
    }

    void add(std::string_view piece) {
        if (std::exchange(started_, true)) text_ += ' ';
        text_ += piece;
    }

    std::string_view text() const { return text_; }

private:
    DString text_;
    bool started_ = false;
};

}  // namespace

void Kob_WrongArgs(Kob_Interp* interp, Kob_Size count, Kob_Obj* const objv[], const char* message) {
    UsageLine line;
    ObjSpan words(objv, static_cast<size_t>(count));
    const EnsembleRewrite& rewrite = interp->ensembleRewrite;
    // The first numInsertedObjs words of objv stand in for numRemovedObjs source words. With 3
    // inserted, 2 removed and 4 words, the line shows the 2 source words and then objv[3].
    if (rewrite.sourceObjs && rewrite.numInsertedObjs <= count) {
        line.addWords({KobGetEnsembleRewriteWords(interp), static_cast<size_t>(rewrite.numRemovedObjs)});
        words = words.subspan(static_cast<size_t>(rewrite.numInsertedObjs));
    }
    line.addWords(words);
    if (message) line.add(message);

    bool alternate = interp->flags & INTERP_ALTERNATE_USAGE;
    // The flag serves one message only. The earlier result is copied into the opening before Fail
    // sets the new one.
    interp->flags &= ~INTERP_ALTERNATE_USAGE;
    std::string opening = alternate ? StrFormat("%s or", interp->objResultPtr) : "wrong # args: should be";
    Fail(interp, {"KOB", "WRONGARGS"}, "%s \"%s\"", opening, line.text());
}
