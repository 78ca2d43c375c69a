// Compiling `try`. The body, each handler and the finally script run in catch ranges of their own. An outcome is a
// result and its return options: on the stack when there are no handlers, else in two temporaries. Whichever outcome
// is the last leaves through returnStk, and an error that replaces another outcome carries it under "-during".
#include <algorithm>

#include "compile/commands/kobEmitters.h"
#include "values/kobListObj.h"
#include "values/kobLookup.h"

namespace {

constexpr int kWordsPerHandler = 4;

struct Handler {
    int code = KOB_ERROR;
    ObjRef pattern;  // the start of the error code, for "trap"; in canonical form
    int resultLocal = kNoLocal;
    int optionsLocal = kNoLocal;
    const Word* body = nullptr;  // null when it falls through to the next
};

bool ReadSelector(Handler& handler, const Word& keyword, const Word& selector) {
    ObjRef value = selector.Value();
    if (!value) return false;
    if (keyword.Is("on")) return KobGetCompletionCodeFromObj(nullptr, value, &handler.code) == KOB_OK;
    auto elements = keyword.Is("trap") ? ListElements(nullptr, value) : std::nullopt;
    if (!elements || elements->empty()) return false;
    handler.pattern = NewList(elements->span());
    return true;
}

bool ReadVariables(CompileEnv& env, Handler& handler, const Word& word) {
    auto names = ConstantListOfWord(word);
    if (!names || names->size() > 2) return false;
    for (int i = 0; i < names->size(); i++) {
        int& local = i == 0 ? handler.resultLocal : handler.optionsLocal;
        local = SimpleLocalIndexOfName(env, Str((*names)[i]));
        if (local == kNoLocal) return false;
    }
    return true;
}

std::optional<std::vector<Handler>> ReadHandlers(CompileEnv& env, CommandWords words) {
    std::vector<Handler> handlers;
    for (; !words.empty(); words = words.From(kWordsPerHandler)) {
        Handler& handler = handlers.emplace_back();
        if (!ReadSelector(handler, words[0], words[1]) || !ReadVariables(env, handler, words[2])) return std::nullopt;
        if (!words[3].IsSimple()) return std::nullopt;
        if (!words[3].Is("-")) handler.body = &words[3];
    }
    if (!handlers.empty() && !handlers.back().body) return std::nullopt;
    return handlers;
}

Range CompileCaught(CompileEnv& env, const Word& script) {
    return env.Catching([&] { KobCompileCmdWord(env, script); });
}

// Takes the completion code off the stack, and answers the label that any code but an error jumps to.
Label JumpUnlessError(CompileEnv& env) {
    Label other = env.NewLabel();
    env.Push("1");
    env.Emit(Op::Eq);
    env.Jump(Op::JumpFalse1, other);
    return other;
}

// The handler of a range: leaves the result and the options, and goes on here only after an error.
Label CatchOutcome(CompileEnv& env, Range range) {
    env.BindHandler(range);
    env.Emit({Op::PushResult, Op::PushReturnOpts, Op::PushReturnCode, Op::EndCatch});
    return JumpUnlessError(env);
}

// Runs the finally script, and answers its range. When it completes normally, its result is dropped and it jumps.
Range CompileFinally(CompileEnv& env, const Word& script, Label unchanged) {
    Range range = CompileCaught(env, script);
    env.Emit({Op::EndCatch, Op::Pop});
    env.Jump(Op::Jump1, unchanged);
    return range;
}

void CompileBodyAndFinally(CompileEnv& env, const Word& body, const Word& finally) {
    Label haveResult = env.NewLabel();
    Range range = CompileCaught(env, body);
    env.Jump(Op::Jump1, haveResult);
    env.BindHandler(range);
    env.Emit(Op::PushResult);
    env.Bind(haveResult);
    env.Emit({Op::PushReturnOpts, Op::EndCatch});

    Label unchanged = env.NewLabel();
    Label leave = env.NewLabel();
    Label replace = CatchOutcome(env, CompileFinally(env, finally, unchanged));
    env.Push("-during");
    env.Emit(Op::Over, 3);
    env.Emit(Op::List, 2);
    env.Emit(Op::ListConcat);
    env.Bind(replace);
    env.Emit(Op::Reverse, 4);
    env.Emit({Op::Pop, Op::Pop});
    env.Jump(Op::Jump1, leave);
    env.Bind(unchanged);
    env.Emit(Op::Reverse, 2);
    env.Bind(leave);
    env.Emit(Op::ReturnStk);
}

// The forms with handlers. While these are tested, the body's completion code lies on the stack.
class TryCompiler {
public:
    TryCompiler(CompileEnv& env, std::span<const Handler> handlers)
        : env_(env),
          handlers_(handlers),
          result_(env.NewTemporary()),
          options_(env.NewTemporary()),
          handled_(env.NewLabel()),
          nextBody_(env.NewLabel()) {}

    void EmitTryHandlers(const Word& body);
    void EmitTryHandlersFinally(const Word& body, const Word& finally);

private:
    bool HandlesOk() const {
        return std::any_of(handlers_.begin(), handlers_.end(), [](const Handler& h) { return h.code == KOB_OK; });
    }
    void CompileBody(const Word& body, bool hasFinally);
    Label EmitTest(const Handler& handler);
    void AssignVariables(const Handler& handler);
    void BindFallThrough() { env_.Bind(std::exchange(nextBody_, env_.NewLabel())); }
    void CompileLeavingHandler(const Handler& handler);
    void CompileRecordingHandler(const Handler& handler);
    void AddDuring();
    void Leave();

    CompileEnv& env_;
    std::span<const Handler> handlers_;
    int result_;
    int options_;
    Label handled_;   // the end, or the finally script
    Label nextBody_;  // where a handler without a body goes on
};

void TryCompiler::CompileBody(const Word& body, bool hasFinally) {
    Label haveResult = env_.NewLabel();
    Range range = CompileCaught(env_, body);
    if (HandlesOk()) {
        env_.Push("0");
        env_.Emit(Op::Reverse, 2);
        env_.Jump(Op::Jump1, haveResult);
    } else {
        env_.Emit(Op::EndCatch);
        if (hasFinally) {
            env_.PopInto(result_);
            env_.Push("-level 0 -code 0");
            env_.PopInto(options_);
        }
        env_.Jump(Op::Jump4, handled_);
    }
    env_.BindHandler(range);
    env_.Emit({Op::PushReturnCode, Op::PushResult});
    env_.Bind(haveResult);
    env_.Emit({Op::PushReturnOpts, Op::EndCatch});
    env_.PopInto(options_);
    env_.PopInto(result_);
}

// Goes on, without the code, when the handler matches; answers the label of the next test.
Label TryCompiler::EmitTest(const Handler& handler) {
    Label noMatch = env_.NewLabel();
    env_.Emit(Op::Dup);
    env_.Push(StrFormat("%d", handler.code));
    env_.Emit(Op::Eq);
    env_.Jump(Op::JumpFalse4, noMatch);
    if (handler.pattern) {
        env_.Load(options_);
        env_.Push("-errorcode");
        env_.Emit(Op::DictGet, 1);
        env_.Emit(Op::ListRangeImm, 0, SizeOf(ElementsOf(handler.pattern)) - 1);
        env_.Push(Str(handler.pattern));
        env_.Emit(Op::Streq);
        env_.Jump(Op::JumpFalse4, noMatch);
    }
    env_.Emit(Op::Pop);
    return noMatch;
}

void TryCompiler::AssignVariables(const Handler& handler) {
    for (auto [from, to] : {std::pair{result_, handler.resultLocal}, std::pair{options_, handler.optionsLocal}}) {
        if (to == kNoLocal) continue;
        env_.Load(from);
        env_.PopInto(to);
    }
}

void TryCompiler::Leave() {
    env_.Load(options_);
    env_.Load(result_);
    env_.Emit(Op::ReturnStk);
}

// A handler whose outcome is that of the command.
void TryCompiler::CompileLeavingHandler(const Handler& handler) {
    if (!handler.body) {
        AssignVariables(handler);
        env_.Jump(Op::Jump4, nextBody_);
        return env_.AdjustDepth(1);
    }
    BindFallThrough();
    AssignVariables(handler);
    Range range = CompileCaught(env_, *handler.body);
    env_.Emit(Op::EndCatch);
    env_.Jump(Op::Jump4, handled_);

    Label raise = CatchOutcome(env_, range);
    env_.Load(options_);
    env_.Emit(Op::Reverse, 2);
    env_.PopInto(options_);
    env_.Push("-during");
    env_.Emit(Op::Reverse, 2);
    env_.Emit(Op::DictSet, 1, options_);
    env_.Bind(raise);
    env_.Emit(Op::Reverse, 2);
    env_.Emit(Op::ReturnStk);
}

void TryCompiler::EmitTryHandlers(const Word& body) {
    CompileBody(body, false);
    for (const Handler& handler : handlers_) {
        Label noMatch = EmitTest(handler);
        CompileLeavingHandler(handler);
        env_.Jump(Op::Jump4, handled_);
        env_.Bind(noMatch);
    }
    env_.Emit(Op::Pop);
    Leave();
    env_.Bind(handled_);
}

// The options of an error, on the stack, become the recorded ones, with those that they replace under "-during".
void TryCompiler::AddDuring() {
    env_.Load(options_);
    env_.Push("-during");
    env_.Emit(Op::Reverse, 3);
    env_.PopInto(options_);
    env_.Emit(Op::DictSet, 1, options_);
}

// A handler whose outcome is recorded for after the finally script. Its options stay on the stack.
void TryCompiler::CompileRecordingHandler(const Handler& handler) {
    Label haveOutcome = env_.NewLabel();
    if (handler.body) BindFallThrough();
    Range range = env_.Catching([&] {
        AssignVariables(handler);
        if (handler.body) KobCompileCmdWord(env_, *handler.body);
    });
    if (handler.body) {
        env_.Push("0");
        env_.Emit(Op::PushReturnOpts);
        env_.Emit(Op::Reverse, 3);
        env_.Jump(Op::Jump1, haveOutcome);
    } else {
        env_.Emit(Op::EndCatch);
        env_.Jump(Op::Jump4, nextBody_);
    }
    env_.BindHandler(range);
    env_.Emit({Op::PushReturnOpts, Op::PushReturnCode, Op::PushResult});
    env_.Bind(haveOutcome);
    env_.Emit(Op::EndCatch);
    env_.PopInto(result_);

    Label recorded = env_.NewLabel();
    Label notError = JumpUnlessError(env_);
    AddDuring();
    env_.Jump(Op::Jump1, recorded);
    env_.Bind(notError);
    env_.Store(options_);
    env_.Bind(recorded);
}

void TryCompiler::EmitTryHandlersFinally(const Word& body, const Word& finally) {
    CompileBody(body, true);
    for (const Handler& handler : handlers_) {
        bool isLast = &handler == &handlers_.back();
        Label noMatch = EmitTest(handler);
        if (handler.body || handler.resultLocal != kNoLocal) {
            CompileRecordingHandler(handler);
            if (!isLast) env_.Emit(Op::Pop);
        } else {
            env_.Jump(Op::Jump4, nextBody_);
        }
        if (!isLast) env_.Jump(Op::Jump4, handled_);
        env_.Bind(noMatch);
    }
    env_.Emit(Op::Pop);  // the code that nothing matched, or the options of the last handler
    env_.Bind(handled_);

    Label unchanged = env_.NewLabel();
    Label recorded = env_.NewLabel();
    Label notError = CatchOutcome(env_, CompileFinally(env_, finally, unchanged));
    AddDuring();
    env_.Emit(Op::Pop);
    env_.Jump(Op::Jump1, recorded);
    env_.Bind(notError);
    env_.PopInto(options_);
    env_.Bind(recorded);
    env_.PopInto(result_);
    env_.Bind(unchanged);
    Leave();
}

}  // namespace

Compiled KobCompileTryCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 2) return Compiled::Declined;
    int handlersEnd = words.size() - (words.size() - 2) % kWordsPerHandler;
    auto handlers = ReadHandlers(env, words.Slice(2, handlersEnd));
    CommandWords rest = words.From(handlersEnd);
    bool hasFinally = rest.size() == 2 && rest[0].Is("finally") && rest[1].IsSimple();
    if (!handlers || (!rest.empty() && !hasFinally)) return Compiled::Declined;
    if (!handlers->empty() && !env.InProcedure()) return Compiled::Declined;

    if (handlers->empty() && !hasFinally) {
        KobCompileCmdWord(env, words[1]);
    } else if (handlers->empty()) {
        CompileBodyAndFinally(env, words[1], rest[1]);
    } else if (hasFinally) {
        TryCompiler(env, *handlers).EmitTryHandlersFinally(words[1], rest[1]);
    } else {
        TryCompiler(env, *handlers).EmitTryHandlers(words[1]);
    }
    return Compiled::Inline;
}
