// The lseq command. Its words are spelt as a shape, such as "n to n by n", and the shape says what each number means.
#include <cmath>

#include "base/kobSmallVector.h"
#include "commands/kobListCmds.h"
#include "values/kobArithSeries.h"
#include "values/kobChoice.h"
#include "values/kobNumberObj.h"
#include "values/kobOutcome.h"

namespace {

constexpr const char* kUsage = "n ??op? n ??by? n??";
constexpr Kob_Size kMaxWords = 6;

// One letter of a shape for each word.
constexpr char kNumber = 'n';
constexpr auto kOperations = Choices<char>({{"..", 't'}, {"to", 't'}, {"count", 'c'}, {"by", 'b'}});

// Which of the numbers, counted from 0, plays each part.
constexpr int kAbsent = -1;
struct Form {
    std::string_view shape;
    int start, end, step, count;
};

constexpr Form kForms[] = {
    {"n", kAbsent, kAbsent, kAbsent, 0}, {"nn", 0, 1, kAbsent, kAbsent},  {"nnn", 0, 1, 2, kAbsent},
    {"ntn", 0, 1, kAbsent, kAbsent},     {"ncn", 0, kAbsent, kAbsent, 1}, {"nbn", kAbsent, kAbsent, 1, 0},
    {"nnbn", 0, 1, 2, kAbsent},          {"ntnn", 0, 1, 2, kAbsent},      {"ncnn", 0, kAbsent, 2, 1},
    {"ntnbn", 0, 1, 2, kAbsent},         {"ncnbn", 0, kAbsent, 2, 1},
};

struct Words {
    std::string shape;
    SmallVector<ObjRef, kMaxWords> numbers;

    Kob_Obj* number(int position) const { return position == kAbsent ? nullptr : numbers[position].get(); }
};

ObjRef EvaluateNumber(Kob_Interp* interp, Kob_Obj* word) {
    Kob_Obj* result;
    if (Kob_ExprObj(interp, word, &result) != KOB_OK) return {};
    ObjRef value = ObjRef::Adopt(result);
    return GetNumber(interp, value) ? value : nullptr;
}

int ReadWord(Kob_Interp* interp, Kob_Obj* word, Kob_Size wordsAfter, Words& words) {
    bool keywordAllowed = words.shape.ends_with(kNumber);
    bool keywordNeeded = keywordAllowed && words.numbers.size() == 2 && wordsAfter == 1;
    bool isNumber = !keywordNeeded && GetNumber(nullptr, word);

    if (keywordAllowed && !isNumber) {
        if (auto keyword = Choose(keywordNeeded ? interp : nullptr, word, kOperations, "operation")) {
            if (wordsAfter == 0) return Fail(interp, "missing \"%s\" value.", word);
            words.shape += *keyword;
            return KOB_OK;
        }
        if (keywordNeeded) return KOB_ERROR;
    }
    ObjRef number = isNumber ? ObjRef(word) : EvaluateNumber(interp, word);
    if (!number) return KOB_ERROR;
    words.shape += kNumber;
    words.numbers.push_back(number);
    return KOB_OK;
}

bool IsReal(Kob_Obj* number) { return number && !GetNumber(nullptr, number)->isInteger(); }

// A count may be written as a double, if it is a whole one.
Kob_Obj* AsCount(Kob_Obj* number) {
    if (!IsReal(number)) return number;
    double count = GetNumber(nullptr, number)->real;
    return std::isfinite(count) && count == std::floor(count) ? NewBignum(TruncateToBigInt(count)) : number;
}

Kob_Obj* NewSeries(Kob_Interp* interp, const Form& form, const Words& words) {
    Kob_Obj* start = words.number(form.start);
    Kob_Obj* end = words.number(form.end);
    Kob_Obj* step = words.number(form.step);
    ObjRef count(AsCount(words.number(form.count)));
    return KobNewArithSeriesObj(interp, IsReal(start) || IsReal(end) || IsReal(step), start, end, step, count);
}

}  // namespace

int Kob_LseqObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > kMaxWords) return Usage(interp, 1, objv, kUsage);
    Words words;
    for (Kob_Size i = 1; i < objc; i++) {
        if (ReadWord(interp, objv[i], objc - i - 1, words) != KOB_OK) return KOB_ERROR;
    }
    for (const Form& form : kForms) {
        if (form.shape == words.shape) return SucceedUnlessNull(interp, NewSeries(interp, form, words));
    }
    return Usage(interp, 1, objv, kUsage);
}
