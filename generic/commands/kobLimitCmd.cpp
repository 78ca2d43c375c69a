// interp limit: reading and setting the limits of another interpreter.
#include "base/kobTime.h"
#include "commands/kobInterpCmd.h"
#include "interp/kobLimit.h"
#include "values/kobChoice.h"
#include "values/kobDictObj.h"
#include "values/kobNumberObj.h"

namespace {

enum class Option { Command, Granularity, Value, Milliseconds, Seconds };

constexpr auto kCommandOptions =
    Choices<Option>({{"-command", Option::Command}, {"-granularity", Option::Granularity}, {"-value", Option::Value}});
constexpr auto kTimeOptions = Choices<Option>({{"-command", Option::Command},
                                               {"-granularity", Option::Granularity},
                                               {"-milliseconds", Option::Milliseconds},
                                               {"-seconds", Option::Seconds}});

// An option that takes a number, or the empty string to remove the limit.
struct Amount {
    bool given = false;
    std::optional<Kob_WideInt> number;

    bool isReset() const { return given && !number; }
};

class LimitCommand {
public:
    LimitCommand(Interp* interp, Interp* child, int type) : interp_(interp), child_(child), type_(type) {}

    template <class Table>
    int run(const Table& options, ObjSpan words, Kob_Size first);

private:
    Kob_Obj* query(Option option) const;
    int read(Option option, Kob_Obj* value);
    int readAmount(Amount& amount, Kob_Obj* value, Kob_WideInt most, const char* negativeMessage);
    int applyTime() const;
    int apply() const;

    Failure fail(const char* kind, const char* message) const {
        return Fail(interp_, {"KOB", "OPERATION", "INTERP", kind}, "%s", message);
    }

    Interp* interp_;
    Interp* child_;
    int type_;

    Kob_Obj* script_ = nullptr;
    std::optional<int> granularity_;
    Amount commands_, milliseconds_, seconds_;
};

Kob_Obj* LimitCommand::query(Option option) const {
    if (option == Option::Granularity) return NewInt(Kob_LimitGetGranularity(child_, type_));
    if (option == Option::Command) {
        Kob_Obj* script = GetScriptLimitCallback(interp_, type_, child_);
        return script ? script : NewObj();
    }
    if (!Kob_LimitTypeEnabled(child_, type_)) return NewObj();
    if (option == Option::Value) return NewInt(Kob_LimitGetCommands(child_));
    return NewInt(option == Option::Seconds ? child_->limit.time.sec : child_->limit.time.usec / 1000);
}

int LimitCommand::readAmount(Amount& amount, Kob_Obj* value, Kob_WideInt most, const char* negativeMessage) {
    amount = {.given = true};
    if (Str(value).empty()) return KOB_OK;
    amount.number = GetWide(interp_, value);
    if (!amount.number) return KOB_ERROR;
    if (*amount.number < 0) return fail("BADVALUE", negativeMessage);
    if (*amount.number > most) return FailIntegerOverflow(interp_);
    return KOB_OK;
}

int LimitCommand::read(Option option, Kob_Obj* value) {
    switch (option) {
        case Option::Command: script_ = value; return KOB_OK;
        case Option::Granularity:
            granularity_ = GetInt(interp_, value);
            if (!granularity_) return KOB_ERROR;
            if (*granularity_ < 1) return fail("BADVALUE", "granularity must be at least 1");
            return KOB_OK;
        case Option::Value: return readAmount(commands_, value, KOB_SIZE_MAX, "command limit value must be at least 0");
        case Option::Milliseconds:
            return readAmount(milliseconds_, value, INT64_MAX, "milliseconds must be non-negative");
        case Option::Seconds: break;
    }
    return readAmount(seconds_, value, INT64_MAX, "seconds must be non-negative");
}

int LimitCommand::applyTime() const {
    if (seconds_.isReset() && milliseconds_.number) {
        return fail("BADUSAGE", "may only set -milliseconds if -seconds is not also being reset");
    }
    if (milliseconds_.isReset() && !seconds_.isReset()) {
        return fail("BADUSAGE", "may only reset -milliseconds if -seconds is also being reset");
    }
    if (seconds_.isReset()) Kob_LimitTypeReset(child_, KOB_LIMIT_TIME);
    if (!seconds_.number && !milliseconds_.number) return KOB_OK;

    Kob_Time time = child_->limit.time;
    Kob_Time extra = milliseconds_.number ? AddMilliseconds({}, *milliseconds_.number) : Kob_Time{0, time.usec};
    time = {std::min(seconds_.number.value_or(time.sec), INT64_MAX - extra.sec) + extra.sec, extra.usec};
    Kob_LimitSetTime(child_, &time);
    Kob_LimitTypeSet(child_, KOB_LIMIT_TIME);
    return KOB_OK;
}

int LimitCommand::apply() const {
    if (applyTime() != KOB_OK) return KOB_ERROR;
    if (script_) SetScriptLimitCallback(interp_, type_, child_, Str(script_).empty() ? nullptr : script_);
    if (granularity_) Kob_LimitSetGranularity(child_, type_, *granularity_);
    if (commands_.isReset()) Kob_LimitTypeReset(child_, KOB_LIMIT_COMMANDS);
    if (commands_.number) {
        Kob_LimitSetCommands(child_, static_cast<Kob_Size>(*commands_.number));
        Kob_LimitTypeSet(child_, KOB_LIMIT_COMMANDS);
    }
    return KOB_OK;
}

template <class Table>
int LimitCommand::run(const Table& options, ObjSpan words, Kob_Size first) {
    ObjSpan rest = words.subspan(first);
    if (rest.empty()) {
        Kob_Obj* all = NewDict();
        for (auto [name, option] : options) DictPut(all, name, query(option));
        return Succeed(interp_, all);
    }
    if (rest.size() > 1 && rest.size() % 2 != 0) return Usage(interp_, first, words.data(), "?-option value ...?");

    for (; !rest.empty(); rest = rest.subspan(2)) {
        auto option = Choose(interp_, rest[0], options, "option");
        if (!option) return KOB_ERROR;
        if (rest.size() == 1) return Succeed(interp_, query(*option));
        if (read(*option, rest[1]) != KOB_OK) return KOB_ERROR;
    }
    return apply();
}

}  // namespace

int KobChildLimitCmd(Interp* interp, Interp* child, ObjSpan words, Kob_Size position) {
    static constexpr auto kTypes = Choices<int>({{"commands", KOB_LIMIT_COMMANDS}, {"time", KOB_LIMIT_TIME}});
    auto type = Choose(interp, words[position], kTypes, "limit type");
    if (!type) return KOB_ERROR;
    if (child == interp) {
        return Fail(interp, {"KOB", "OPERATION", "INTERP", "SELF"}, "limits on current interpreter inaccessible");
    }
    LimitCommand command(interp, child, *type);
    return type == KOB_LIMIT_TIME ? command.run(kTimeOptions, words, position + 1)
                                  : command.run(kCommandOptions, words, position + 1);
}
