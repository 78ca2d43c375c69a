// Making and freeing procedures, and the two kinds of value that hold one: compiled bodies and lambda expressions.
#include "interp/kobProc.h"

#include <atomic>

#include "compile/kobByteCode.h"
#include "execute/kobSourceInfo.h"
#include "interp/kobCmdFrame.h"
#include "interp/kobCommand.h"
#include "interp/kobImport.h"
#include "values/kobContLines.h"
#include "values/kobListObj.h"

// Must stay where it was made: frame.line points at this object's own line, and frame.path is kept
// alive by path.
struct BodyLocation {
    ObjRef path;
    int line;
    CmdFrame frame;
};

namespace {

void FreeProcRep(Kob_Obj* value) {
    KobReleaseProc(Rep<Proc>(value));
    if (auto* namespaceName = SecondRep<Kob_Obj>(value)) DecrRef(namespaceName);
}

void DupProcRep(Kob_Obj* source, Kob_Obj* copy) {
    Rep<Proc>(source)->refCount++;
    SetRep(copy, *source->typePtr, Rep<Proc>(source), ObjRef(SecondRep<Kob_Obj>(source)).release());
}

int SetLambdaFromAny(Interp* interp, Kob_Obj* value);

// Like a compiled body it holds a reference on a procedure, and also one on the name of its namespace.
constexpr Kob_ObjType kLambdaType = {"lambdaExpr", FreeProcRep, DupProcRep, nullptr, SetLambdaFromAny};

template <class... Args>
Failure FailFormal(Interp* interp, Format<Args...> format, const Args&... args) {
    return Fail(interp, {"KOB", "OPERATION", "PROC", "FORMALARGUMENTFORMAT"}, format, args...);
}

template <class... Args>
Failure FailPrecompiled(Interp* interp, Format<Args...> format, const Args&... args) {
    return Fail(interp, {"KOB", "OPERATION", "PROC", "BYTECODELIES"}, format, args...);
}

std::optional<CompiledLocal> ParseFormal(Interp* interp, Kob_Obj* specifier) {
    auto fields = ListElements(interp, specifier);
    if (!fields) return std::nullopt;
    if (fields->size() > 2) return FailFormal(interp, "too many fields in argument specifier \"%s\"", specifier);

    std::string_view name = fields->empty() ? "" : Str(fields->front());
    if (name.empty()) return FailFormal(interp, "argument with no name");
    // For `a(1)` the parenthesis comes first and the name is an array element. In `a::b(1)` the
    // qualifier comes first, so the next test reports it instead.
    if (IsElementName(name) && name.find('(') < name.find("::")) {
        return FailFormal(interp, "formal parameter \"%s\" is an array element", name);
    }
    if (IsQualified(name)) return FailFormal(interp, "formal parameter \"%s\" is not a simple name", name);
    return CompiledLocal{ObjRef(NewString(name)), VAR_ARGUMENT, ObjRef(fields->size() == 2 ? fields->back() : nullptr)};
}

std::optional<std::vector<CompiledLocal>> ParseFormals(Interp* interp, Kob_Obj* arguments) {
    auto specifiers = ListElements(interp, arguments);
    if (!specifiers) return std::nullopt;

    std::vector<CompiledLocal> formals;
    for (Kob_Obj* specifier : *specifiers) {
        auto formal = ParseFormal(interp, specifier);
        if (!formal) return std::nullopt;
        formals.push_back(std::move(*formal));
    }
    // Only in the last place does args collect words; earlier it is an ordinary argument.
    if (!formals.empty() && Str(formals.back().name) == "args") formals.back().flags |= VAR_IS_ARGS;
    return formals;
}

int CheckPrecompiled(Interp* interp, const char* name, const Proc* proc, std::span<const CompiledLocal> formals) {
    // Besides giving its message, this bound keeps the index into proc->locals below within the
    // compiled arguments.
    if (proc->numArgs < SizeOf(formals)) {
        return FailPrecompiled(interp,
                               "procedure \"%s\": arg list contains %td entries, precompiled header expects %td", name,
                               formals.size(), proc->numArgs);
    }
    for (size_t i = 0; i < formals.size(); i++) {
        const CompiledLocal& given = formals[i];
        const CompiledLocal& compiled = proc->locals[i];
        // The negations compare whether each side has a default, not what it is; the texts are
        // compared next.
        if (Str(given.name) != Str(compiled.name) || !given.defValuePtr != !compiled.defValuePtr) {
            return FailPrecompiled(
                interp, "procedure \"%s\": formal parameter %td is inconsistent with precompiled body", name, i);
        }
        if (given.defValuePtr && Str(given.defValuePtr) != Str(compiled.defValuePtr)) {
            return FailPrecompiled(
                interp,
                "procedure \"%s\": formal parameter \"%s\" has default value inconsistent with precompiled body", name,
                given.name);
        }
    }
    return KOB_OK;
}

// The code of a body is tied to its procedure, so no other holder of the value may come to run it.
Kob_Obj* PrivateBody(Kob_Obj* body) {
    // A body with one holder is used as it is. A shared one is copied from its text, without its
    // internal form, and the record of its continuation lines goes along.
    if (!IsShared(body)) return body;
    Kob_Obj* copy = NewString(Str(body));
    KobCopyContLineInfo(copy, body);
    return copy;
}

// The running command, when it is known to come from a file.
std::optional<CmdFrame> RunningCommandInFile(Interp* interp) {
    if (!interp->cmdFramePtr) return std::nullopt;
    // A copy, because looking up the source place of compiled code fills in the frame it is given.
    // If no file is found, the type stays other than KOB_LOCATION_SOURCE and there is no answer.
    CmdFrame frame = *interp->cmdFramePtr;
    if (frame.type == KOB_LOCATION_BC) KobGetSrcInfoForPc(&frame);
    if (frame.type != KOB_LOCATION_SOURCE) return std::nullopt;
    return frame;
}

void SetLocation(Proc* proc, Kob_Obj* path, int line) {
    auto* location = new BodyLocation{ObjRef(path), line};
    location->frame = {.type = KOB_LOCATION_SOURCE, .level = -1, .path = path, .line = &location->line, .nline = 1};
    delete std::exchange(proc->location, location);
}

void RecordLambdaLocation(Interp* interp, Proc* proc, Kob_Obj* lambda) {
    auto command = RunningCommandInFile(interp);
    // Word 1 is taken to be the lambda, as in `apply lambda arg`. The lines found next are those
    // of its elements, of which the second, lines[1], is the body.
    if (!command || command->lineOf(1) < 0) return;
    int lines[2];
    KobListLines(lambda, command->lineOf(1), lines);
    SetLocation(proc, command->path, lines[1]);
}

Kob_Obj* AbsoluteName(std::string_view name) { return IsAbsolute(name) ? NewString(name) : ObjFormat("::%s", name); }

int SetLambdaFromAny(Interp* interp, Kob_Obj* value) {
    // A procedure belongs to an interpreter, so without one there is no conversion.
    if (!interp) return KOB_ERROR;
    auto parts = ListElements(nullptr, value);
    if (!parts || parts->size() < 2 || parts->size() > 3) {
        return Fail(interp, {"KOB", "VALUE", "LAMBDA"}, "can't interpret \"%s\" as a lambda expression", value);
    }

    Proc* proc;
    ObjRef body((*parts)[1]);  // now shared, so it is copied: other lists may have the same element
    if (KobCreateProc(interp, nullptr, CStr(value), parts->front(), body, &proc) != KOB_OK) {
        AddErrorLine(interp, "(parsing lambda expression \"%s\")", value);
        return KOB_ERROR;
    }
    RecordLambdaLocation(interp, proc, value);
    // Without a third element the namespace is the global one, and a relative name counts from
    // there: `foo` becomes `::foo`.
    ObjRef namespaceName(AbsoluteName(parts->size() == 3 ? Str(parts->back()) : "::"));
    // Comes last, when the elements are no longer needed, as the value's earlier internal form
    // gives way. The reference from KobCreateProc passes to the value.
    SetRep(value, kLambdaType, proc, namespaceName.release());
    return KOB_OK;
}

}  // namespace

const Kob_ObjType kobProcBodyType = {"procbody", FreeProcRep, DupProcRep};

uint64_t KobNextLocalCacheSerial() {
    static std::atomic<uint64_t> last;
    // Relaxed order is enough, since only distinct numbers matter, not their order with other
    // memory. The first number is 1.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

Kob_Size LocalCache::find(std::string_view name) const {
    for (Kob_Size i = 0; i < SizeOf(names); i++) {
        if (names[i] && Str(names[i]) == name) return i;
    }
    return -1;
}

void KobFreeLocalCache(LocalCache* cache) { delete cache; }

// A compiled body value yields its existing procedure with one more reference, after the formals
// are checked against it; other bodies yield a new one. On failure the result is not set.
int KobCreateProc(Interp* interp, Namespace*, const char* name, Kob_Obj* arguments, Kob_Obj* body, Proc** result) {
    ProcRef proc(KobIsProcBodyObj(body) ? Rep<Proc>(body) : nullptr);
    auto formals = ParseFormals(interp, arguments);
    if (!formals) return KOB_ERROR;

    if (proc) {
        if (CheckPrecompiled(interp, name, proc, *formals) != KOB_OK) return KOB_ERROR;
        proc->home.reset();
        proc->homeless = true;
    } else {
        proc = ProcRef::Adopt(new Proc);
        proc->bodyPtr = PrivateBody(body);
        proc->numArgs = SizeOf(*formals);
        // Read before the formals are moved away. For the arguments `a b` exactWords becomes 2,
        // for `a args` it becomes -1.
        proc->takesArgs = !formals->empty() && (formals->back().flags & VAR_IS_ARGS);
        proc->exactWords = proc->takesArgs ? -1 : proc->numArgs;
        proc->locals = std::move(*formals);
    }
    proc->iPtr = interp;
    *result = proc.release();
    return KOB_OK;
}

void KobFreeProc(Proc* proc) {
    ByteCode* code = ByteCodeOf(proc->bodyPtr);
    // The code may outlive the procedure with another holder, so its pointer back is cleared,
    // unless it names another procedure.
    if (code && code->procPtr == proc) code->procPtr = nullptr;
    delete proc->location;
    delete proc;
}

void KobProcDeleteProc(void* clientData) {
    auto* proc = static_cast<Proc*>(clientData);
    // Calls still running may keep the procedure alive, and must not find the deleted command
    // through it.
    proc->cmdPtr = nullptr;
    KobReleaseProc(proc);
}

void KobRecordBodyLocation(Interp* interp, Proc* proc, Kob_Size word) {
    auto command = RunningCommandInFile(interp);
    if (!command) return;
    // In `proc p {} body`, with four words, a negative word becomes 3. Word 0 is the command's
    // name and is not recorded.
    if (word < 0) word = command->nline - 1;
    if (word > 0 && command->lineOf(word) >= 0) SetLocation(proc, command->path, command->lineOf(word));
}

CmdFrame* KobFindEntryClientData(Proc* proc) { return proc && proc->location ? &proc->location->frame : nullptr; }

Kob_Obj* KobNewProcBodyObj(Proc* proc) {
    if (!proc) return nullptr;
    Kob_Obj* value = NewObj();
    SetRep(value, kobProcBodyType, ProcRef(proc).release());
    return value;
}

bool KobIsProcBodyObj(const Kob_Obj* value) { return HasType(value, kobProcBodyType); }

Proc* KobGetProcFromCommand(Command* command) {
    if (!command) return nullptr;
    command = KobOriginalCommand(command);
    // The delete procedure identifies the command and vouches that deleteData is a Proc. A dead
    // command may have given up its reference already, so it does not count.
    bool isProc = command->deleteProc == KobProcDeleteProc && !(command->flags & CMD_DEAD);
    return isProc ? static_cast<Proc*>(command->deleteData) : nullptr;
}

Proc* KobFindProc(Interp* interp, const char* name) {
    return KobGetProcFromCommand(Kob_FindCommand(interp, name, nullptr, 0));
}

Proc* KobReadLambda(Interp* interp, Kob_Obj* lambda) {
    // A lambda read in another interpreter holds a procedure that belongs there, so it counts as
    // unread, and KobGetLambdaFromObj parses it again.
    if (!HasType(lambda, kLambdaType) || Rep<Proc>(lambda)->iPtr != interp) [[unlikely]]
        return nullptr;
    return Rep<Proc>(lambda);
}

// Both answers are borrowed: they last while the value keeps this internal form, so a caller that
// runs scripts must see to it that they stay. On failure the message is in the interpreter and
// namespaceName is not set.
Proc* KobGetLambdaFromObj(Interp* interp, Kob_Obj* lambda, Kob_Obj** namespaceName) {
    Proc* proc = KobReadLambda(interp, lambda);
    if (!proc) [[unlikely]] {
        if (SetLambdaFromAny(interp, lambda) != KOB_OK) return nullptr;
        proc = Rep<Proc>(lambda);
    }
    *namespaceName = SecondRep<Kob_Obj>(lambda);
    return proc;
}
