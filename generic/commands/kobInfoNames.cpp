// The subcommands of info that list commands and variables by a pattern. A pattern with qualifiers names a namespace,
// and gets full names; one without special characters is looked up instead of being matched.
#include "base/kobGlob.h"
#include "commands/kobInfoCmd.h"
#include "interp/kobCommand.h"
#include "interp/kobObjectSeam.h"
#include "interp/kobProc.h"
#include "values/kobListObj.h"

namespace {

// The answer being gathered, in which each name appears once.
class NameList {
public:
    // A name that was added before is ignored, so callers may search overlapping tables in turn.
    // The answer keeps the order of first appearance.
    void add(std::string_view name) {
        if (seen_.insert(name).isNew) ListAppend(names_, name);
    }
    int succeed(Interp* interp) const { return Succeed(interp, names_); }

private:
    ObjRef names_{NewList()};
    HashTable<std::string_view, bool> seen_;
};

struct Pattern {
    Namespace* ns;  // null when the qualifiers name none
    std::string_view simple;
    bool qualified = false;

    bool matches(std::string_view name) const { return GlobMatch(name, simple); }
    // Uses `ns` only for a qualified pattern. Callers get here only after finding a name in a
    // table, so a qualified pattern has its namespace by then.
    std::string show(std::string_view name) const { return qualified ? ns->qualify(name) : std::string(name); }
};

Pattern ResolvePattern(Interp* interp, std::string_view text) {
    QualifiedName place = ResolveQualifiedName(interp, text);
    return {place.ns, place.simple, IsQualified(text)};
}

// The text of "?pattern?".
std::optional<std::string_view> PatternArgument(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    // The empty optional means that the usage error is already in the interpreter, so callers just
    // return KOB_ERROR.
    if (objc > 2) return Usage(interp, 1, objv, "?pattern?");
    return objc == 2 ? Str(objv[1]) : "*";
}

using CommandFilter = bool(Command* command);

bool AnyCommand(Command*) { return true; }
bool IsProcedure(Command* command) { return KobGetProcFromCommand(command); }

// The namespace searched is a parameter of its own, because KobInfoCommandsCmd tries one pattern
// in several namespaces. A null one adds nothing, which gives an empty list for qualifiers that
// name no namespace.
void AddCommands(NameList& names, Namespace* ns, const Pattern& pattern, CommandFilter* wanted = AnyCommand) {
    if (!ns) return;
    // A literal can match one key at most, so a single lookup replaces the scan of the table.
    if (IsLiteralPattern(pattern.simple)) {
        Command* command = ns->cmdTable.get(pattern.simple);
        if (command && wanted(command)) names.add(pattern.show(pattern.simple));
        return;
    }
    for (auto [name, command] : ns->cmdTable) {
        if (pattern.matches(name) && wanted(command)) names.add(pattern.show(name));
    }
}

using VarFilter = bool(Var* var);

bool HasValue(Var* var) { return var->isDefined(); }
// Leaves out links, so `info locals` does not show variables that live in another scope.
bool HasOwnValue(Var* var) { return var->isDefined() && !var->isLink(); }
// A variable declared in a namespace counts even before it has a value.
bool HasValueOrIsDeclared(Var* var) { return var->isDefined() || var->has(VAR_NAMESPACE_VAR); }
// Accepts null, so the result of a failed lookup can be passed straight in. Links are followed, so
// a link to a constant counts as constant.
bool IsConstant(Var* var) { return var && FollowLinks(var)->has(VAR_CONSTANT); }

// The filter is a template parameter because one caller passes a lambda with captures, which
// cannot become a plain function pointer.
template <class Filter>
void AddVariables(NameList& names, const VarTable& table, const Pattern& pattern, Filter wanted) {
    if (IsLiteralPattern(pattern.simple)) {
        Var* var = table.find(pattern.simple);
        if (var && wanted(var)) names.add(pattern.show(pattern.simple));
        return;
    }
    for (Var* var : table) {
        if (wanted(var) && pattern.matches(Str(NameOf(var)))) names.add(pattern.show(Str(NameOf(var))));
    }
}

// Compiled locals sit in an array, with their names at the same index in the local cache; slots
// without a name are skipped. Variables outside that array are in the frame's table, which may not
// exist.
void AppendLocals(NameList& names, const CallFrame* frame, const Pattern& pattern, VarFilter* wanted) {
    for (Kob_Size i = 0; i < frame->numCompiledLocals; i++) {
        Kob_Obj* name = frame->localCachePtr->names[i];
        if (name && wanted(&frame->compiledLocals[i]) && pattern.matches(Str(name))) names.add(Str(name));
    }
    if (frame->varTablePtr) AddVariables(names, *frame->varTablePtr, pattern, wanted);
}

// A method sees the variables that its object or class declares, whether or not its body mentions them.
void AppendDeclared(Interp* interp, NameList& names, const Pattern& pattern, bool onlyConstants) {
    const CallFrame* frame = interp->varFramePtr;
    // The client data is an object context only in a method's frame, so this test has to come
    // before the cast.
    if (!(frame->isProcCallFrame & FRAME_IS_METHOD)) return;
    for (Kob_Obj* name : KobOODeclaredVariableNames(static_cast<Kob_ObjectContext>(frame->clientData))) {
        if (!pattern.matches(Str(name))) continue;
        // Without `onlyConstants` a declared name is listed whether or not it has a value. Names
        // that AppendLocals found already are dropped by the list.
        if (!onlyConstants || IsConstant(KobFindNamespaceVar(interp, CStr(name), nullptr, 0))) names.add(Str(name));
    }
}

int ListVisibleVariables(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], bool onlyConstants) {
    auto text = PatternArgument(interp, objc, objv);
    if (!text) return KOB_ERROR;
    Pattern pattern = ResolvePattern(interp, *text);

    NameList names;
    // A qualified pattern skips the locals even inside a procedure. If its qualifiers name no
    // namespace, neither branch runs and the answer is an empty list.
    if (interp->varFramePtr->isProc() && !pattern.qualified) {
        AppendLocals(names, interp->varFramePtr, pattern, onlyConstants ? IsConstant : HasValue);
        AppendDeclared(interp, names, pattern, onlyConstants);
    } else if (pattern.ns) {
        const VarTable& own = pattern.ns->varTable;
        AddVariables(names, own, pattern, onlyConstants ? IsConstant : HasValueOrIsDeclared);
        if (onlyConstants && !pattern.qualified) {
            // A variable of the namespace hides the global of the same name, even when it is not a
            // constant itself. In the global namespace both tables are the same, so this pass adds
            // nothing.
            auto showsThrough = [&](Var* global) { return IsConstant(global) && !own.find(NameOf(global)); };
            AddVariables(names, interp->globalNsPtr->varTable, pattern, showsThrough);
        }
    }
    return names.succeed(interp);
}

}  // namespace

int KobInfoCommandsCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto text = PatternArgument(interp, objc, objv);
    if (!text) return KOB_ERROR;
    Pattern pattern = ResolvePattern(interp, *text);

    NameList names;
    AddCommands(names, pattern.ns, pattern);
    if (!pattern.qualified) {
        // An unqualified pattern goes on to the namespaces of the command path and then to the
        // global one. A command found in several of them is listed once.
        for (const PathEntry& entry : pattern.ns->commandPath) AddCommands(names, entry.target, pattern);
        if (!pattern.ns->isGlobal()) AddCommands(names, interp->globalNsPtr, pattern);
    }
    return names.succeed(interp);
}

// Searches just the one namespace that the pattern resolves to, unlike KobInfoCommandsCmd, which
// goes on to the path and the global namespace.
int KobInfoProcsCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto text = PatternArgument(interp, objc, objv);
    if (!text) return KOB_ERROR;
    Pattern pattern = ResolvePattern(interp, *text);

    NameList names;
    AddCommands(names, pattern.ns, pattern, IsProcedure);
    return names.succeed(interp);
}

int KobInfoFunctionsCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto text = PatternArgument(interp, objc, objv);
    if (!text) return KOB_ERROR;

    NameList names;
    // Looks in the global home of math functions first, then in the one relative to the current
    // namespace. For "s*" the first round resolves "::kob::mathfunc::s*".
    for (const char* home : {"::kob::mathfunc::", "kob::mathfunc::"}) {
        std::string qualified = home + std::string(*text);
        Pattern pattern = ResolvePattern(interp, qualified);
        // Builds a fresh pattern with `qualified` left false, so that the answer has bare function
        // names.
        AddCommands(names, pattern.ns, {pattern.ns, pattern.simple});
    }
    return names.succeed(interp);
}

int KobInfoVarsCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return ListVisibleVariables(interp, objc, objv, false);
}

int KobInfoConstsCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return ListVisibleVariables(interp, objc, objv, true);
}

int KobInfoGlobalsCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto text = PatternArgument(interp, objc, objv);
    if (!text) return KOB_ERROR;
    // Strips the leading colons, so "::x*" becomes "x*". When the text is all colons,
    // find_first_not_of gives npos, and the minimum keeps the cut within the text.
    if (IsAbsolute(*text)) text->remove_prefix(std::min(text->find_first_not_of(':'), text->size()));

    NameList names;
    AddVariables(names, interp->globalNsPtr->varTable, {interp->globalNsPtr, *text}, HasValue);
    return names.succeed(interp);
}

int KobInfoLocalsCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto text = PatternArgument(interp, objc, objv);
    if (!text) return KOB_ERROR;

    NameList names;
    // Outside a procedure the answer is an empty list. The pattern needs no namespace, because
    // unqualified names are shown as they are.
    if (interp->varFramePtr->isProc()) AppendLocals(names, interp->varFramePtr, {nullptr, *text}, HasOwnValue);
    return names.succeed(interp);
}

int KobInfoConstantCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "varName");
    // The lookup creates nothing, and a variable that does not exist answers false instead of
    // failing.
    return Succeed(interp, IsConstant(KobLookupVarByObjs(interp, objv[1], nullptr, 0, "lookup", VarCreate::None).var));
}
