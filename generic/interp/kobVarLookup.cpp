// From a name to a variable. The name's value remembers the work: how it splits into array and element, or which
// compiled local it was.
#include "interp/kobArray.h"
#include "interp/kobInterp.h"
#include "interp/kobProc.h"

namespace {

constexpr const char* kNoSuchVariable = "no such variable";

void ParsedVarNameFree(Kob_Obj* name) {
    if (!Rep<Kob_Obj>(name)) return;
    DecrRef(Rep<Kob_Obj>(name));
    DecrRef(SecondRep<Kob_Obj>(name));
}

void ParsedVarNameDup(Kob_Obj* source, Kob_Obj* copy) {
    SetRep(copy, *source->typePtr, Rep<Kob_Obj>(source), SecondRep<Kob_Obj>(source));
    if (!Rep<Kob_Obj>(copy)) return;
    IncrRef(Rep<Kob_Obj>(copy));
    IncrRef(SecondRep<Kob_Obj>(copy));
}

// The array's name and the element's, each with a reference; both null for a name without an element part.
constexpr Kob_ObjType kParsedVarNameType = {"parsedVarName", ParsedVarNameFree, ParsedVarNameDup};

// The index that the name had among the compiled locals of some frame: a guess, which is checked at each use. Where a
// word holds a cache's serial number, the name remembers that of the cache too, which makes the check one comparison
// in the frames of that cache.
constexpr Kob_ObjType kLocalVarNameType = {"localVarName"};
constexpr bool kRemembersCache = sizeof(uintptr_t) >= sizeof(uint64_t);

// A name that is none of the compiled locals of the cache with the serial number in its internal form. A cache's names
// never change, and no two caches share a number, so this needs no checking.
constexpr Kob_ObjType kNonLocalVarNameType = {"nonLocalVarName"};

KOB_INLINE bool IsKnownToBePlain(const Kob_Obj* name) {
    return HasType(name, kLocalVarNameType) || HasType(name, kNonLocalVarNameType) ||
           (HasType(name, kParsedVarNameType) && !Rep<Kob_Obj>(name));
}

KOB_INLINE bool IsKnownNonLocal(const Kob_Obj* name, const LocalCache* cache) {
    return HasType(name, kNonLocalVarNameType) &&
           name->internalRep.wideValue == static_cast<Kob_WideInt>(cache->serial);
}

// Only a name that has no other form to lose is given this one.
void RememberNonLocal(Kob_Obj* name, const LocalCache* cache) {
    if (name->typePtr && !IsKnownToBePlain(name)) return;
    SetRep(name, kNonLocalVarNameType, nullptr);
    name->internalRep.wideValue = static_cast<Kob_WideInt>(cache->serial);
}

void RememberSplit(Kob_Obj* name) {
    auto [array, element] = SplitElementName(Str(name));
    SetRep(name, kParsedVarNameType, ObjRef(NewString(array)).release(), ObjRef(NewString(element)).release());
}

KOB_INLINE Var* RememberedLocal(CallFrame* frame, Kob_Obj* name, int flags) {
    if (!HasType(name, kLocalVarNameType) || (flags & kVarScopeFlags)) return nullptr;
    auto index = static_cast<Kob_Size>(name->internalRep.ptrAndWordValue.value);
    if (index >= frame->numCompiledLocals) return nullptr;
    const LocalCache* cache = frame->localCachePtr;
    auto remembered = reinterpret_cast<uintptr_t>(name->internalRep.ptrAndWordValue.ptr);
    if (kRemembersCache && remembered == cache->serial) return &frame->compiledLocals[index];
    Kob_Obj* actual = cache->names[index];
    return actual && Str(actual) == Str(name) ? &frame->compiledLocals[index] : nullptr;
}

KOB_INLINE Var* RememberedLocal(Interp* interp, Kob_Obj* name, int flags) {
    return RememberedLocal(interp->varFramePtr, name, flags);
}

// An index is that of a compiled local of the current variable frame.
KOB_INLINE void RememberPlainName(Interp* interp, Kob_Obj* name, Kob_Size index) {
    if (index >= 0) {
        uint64_t serial = interp->varFramePtr->localCachePtr->serial;
        SetRep(name, kLocalVarNameType,
               kRemembersCache ? reinterpret_cast<void*>(static_cast<uintptr_t>(serial)) : nullptr);
        name->internalRep.ptrAndWordValue.value = index;
    } else if (!HasType(name, kParsedVarNameType) && !HasType(name, kNonLocalVarNameType)) {
        SetRep(name, kParsedVarNameType, nullptr);
    }
}

KOB_INLINE bool HasVarResolvers(Interp* interp, Namespace* context, int flags) {
    return (context->resolvers.varResProc || interp->resolverPtr) && !(flags & KOB_AVOID_RESOLVERS);
}

int AskVarResolvers(Interp* interp, const char* name, Namespace* context, int flags, Var** var) {
    return AskResolvers(&Kob_ResolverInfo::varResProc, context->resolvers, interp->resolverPtr, interp, name, context,
                        flags, var);
}

KOB_INLINE SimpleVar FindInTable(VarTable& table, Kob_Obj* name, bool create) {
    return {create ? table.create(name) : table.find(name), kNoSuchVariable};
}

// A name that a body does not compile (the variable of a command that sets it by name, say) is searched for among its
// locals once, and then remembers that it is none of them.
SimpleVar FindLocal(CallFrame* frame, Kob_Obj* name, bool create) {
    if (frame->numCompiledLocals > 0 && !IsKnownNonLocal(name, frame->localCachePtr)) {
        Kob_Size index = frame->localCachePtr->find(Str(name));
        if (index >= 0) return {&frame->compiledLocals[index], nullptr, index};
        RememberNonLocal(name, frame->localCachePtr);
    }
    if (!frame->varTablePtr) {
        if (!create) return {nullptr, kNoSuchVariable};
        frame->varTablePtr = new VarTable;
    }
    return FindInTable(*frame->varTablePtr, name, create);
}

SimpleVar FindQualified(Interp* interp, Namespace* context, std::string_view name, bool create) {
    QualifiedName place = ResolveQualifiedName(interp, name, context, KOB_NAMESPACE_ONLY);
    if (!place.ns) return {nullptr, create ? "parent namespace doesn't exist" : kNoSuchVariable};
    Var* var = place.ns->varTable.find(place.simple);
    if (var || !create) return {var, kNoSuchVariable};
    if (place.simple.empty()) return {nullptr, "missing variable name"};  // the name ends in "::"
    return {place.ns->varTable.create(ObjRef(NewString(place.simple)))};
}

KOB_INLINE SimpleVar FindSimpleVar(Interp* interp, Kob_Obj* name, int flags, bool create) {
    Namespace* context = flags & KOB_GLOBAL_ONLY ? interp->globalNsPtr : interp->varFramePtr->nsPtr;
    std::string_view text = Str(name);
    if (HasVarResolvers(interp, context, flags)) [[unlikely]] {
        Var* var = nullptr;
        int code = AskVarResolvers(interp, text.data(), context, flags, &var);
        if (code != KOB_CONTINUE) return {code == KOB_OK ? var : nullptr};
    }

    if (IsQualified(text)) return FindQualified(interp, context, text, create);
    if (!(flags & kVarScopeFlags) && interp->varFramePtr->isProc()) return FindLocal(interp->varFramePtr, name, create);
    return FindInTable(context->varTable, name, create);
}

// The variable of a name without an element part, after links. `element` is for the message.
KOB_INLINE Var* FindPlain(Interp* interp, Kob_Obj* name, Kob_Obj* element, int flags, const char* operation,
                          VarCreate create) {
    if (Var* local = RememberedLocal(interp, name, flags)) return FollowLinks(local);

    SimpleVar found = FindSimpleVar(interp, name, flags, Creates(create, VarCreate::Variable));
    if (!found.var) [[unlikely]] {
        if (!found.reason) return nullptr;
        return FailVar(interp, {.part1 = name, .part2 = element}, flags, operation, found.reason,
                       {"KOB", "LOOKUP", "VARNAME", name});
    }
    RememberPlainName(interp, name, found.index);
    return FollowLinks(found.var);
}

VarCreate CreateFromFlags(int createPart1, int createPart2) {
    if (createPart1) return createPart2 ? VarCreate::Both : VarCreate::Variable;
    return createPart2 ? VarCreate::Element : VarCreate::None;
}

}  // namespace

SimpleVar KobFindSimpleVar(Interp* interp, Kob_Obj* name, int flags, bool create) {
    return FindSimpleVar(interp, name, flags, create);
}

VarRef KobLookupVarByObjs(Interp* interp, Kob_Obj* part1, Kob_Obj* part2, int flags, const char* operation,
                          VarCreate create) {
    VarRef ref{.part1 = part1, .part2 = part2};
    Kob_Obj* name = part1;
    Kob_Obj* element = part2;
    if (!IsKnownToBePlain(part1) && (HasType(part1, kParsedVarNameType) || IsElementName(Str(part1)))) {
        bool alreadySplit = HasType(part1, kParsedVarNameType);
        if (part2) {
            const char* reason = alreadySplit ? kNoSuchVariable : "variable isn't array";
            FailVar(interp, ref, flags, operation, reason, {"KOB", "VALUE", "VARNAME"});
            return ref;
        }
        if (!alreadySplit) RememberSplit(part1);
        name = Rep<Kob_Obj>(part1);
        element = SecondRep<Kob_Obj>(part1);
    }

    ref.var = FindPlain(interp, name, element, flags, operation, create);
    if (ref.var && element) {
        ref.array = ref.var;
        ref.var = KobLookupArrayElement(interp, ref.array, name, element, flags, operation, create).var;
    }
    return ref;
}

namespace {

// A procedure's variable that its body did not compile, found under a name that was last found to be none of the body's
// locals, where no resolver could answer instead. A frame that its maker pushed as a procedure's without a body has no
// locals to tell the name from.
Var* HashedLocal(Interp* interp, Kob_Obj* name) {
    CallFrame* frame = interp->varFramePtr;
    if (!frame->isProc() || !frame->varTablePtr || !frame->localCachePtr) return nullptr;
    if (!IsKnownNonLocal(name, frame->localCachePtr)) return nullptr;
    return HasVarResolvers(interp, frame->nsPtr, 0) ? nullptr : frame->varTablePtr->find(Str(name));
}

}  // namespace

Kob_Obj* KobReplaceableLocalValue(Interp* interp, Kob_Obj* name) {
    Var* var = RememberedLocal(interp, name, 0);
    if (!var) var = HashedLocal(interp, name);
    bool isReplaceable = var && var->isModifiable() && var->isDefined() && !IsShared(var->value);
    return isReplaceable ? var->value : nullptr;
}

namespace {

// Where no resolver is to be asked, a name that is known to have no element part, and whose form the lookup would
// leave as it is, names a variable of the namespace's own table unless it is qualified: `global`, `namespace upvar`
// and `variable` find it there at once. Else null.
KOB_INLINE Var* PlainNamespaceVar(Namespace* ns, Kob_Obj* name) {
    bool keepsItsForm = IsKnownToBePlain(name) && !HasType(name, kLocalVarNameType);
    return keepsItsForm && !IsQualified(Str(name)) ? FollowLinks(ns->varTable.create(name)) : nullptr;
}

}  // namespace

// The local that the name remembers is what the lookup from the frame would find first.
VarRef KobLookupVarInFrame(Interp* interp, CallFrame* frame, Kob_Obj* name, int flags) {
    if (Var* local = RememberedLocal(frame, name, flags)) [[likely]]
        return {.var = FollowLinks(local), .part1 = name};
    ScopedValue scope(interp->varFramePtr, frame);
    return KobLookupVarByObjs(interp, name, nullptr, flags | KOB_LEAVE_ERR_MSG, "access", VarCreate::Both);
}

VarRef KobLookupVarInNamespace(Interp* interp, Namespace* ns, Kob_Obj* name) {
    if (Var* var = PlainNamespaceVar(ns, name)) [[likely]]
        return {.var = var, .part1 = name};
    ScopedValue scope(interp->varFramePtr->nsPtr, ns);
    constexpr int flags = KOB_NAMESPACE_ONLY | KOB_LEAVE_ERR_MSG | KOB_AVOID_RESOLVERS;
    return KobLookupVarByObjs(interp, name, nullptr, flags, "access", VarCreate::Both);
}

VarRef KobLookupDeclaredVar(Interp* interp, Kob_Obj* name) {
    Namespace* ns = interp->varFramePtr->nsPtr;
    if (!HasVarResolvers(interp, ns, 0)) [[likely]] {
        if (Var* var = PlainNamespaceVar(ns, name)) return {.var = var, .part1 = name};
    }
    return KobLookupVarByObjs(interp, name, nullptr, KOB_NAMESPACE_ONLY | KOB_LEAVE_ERR_MSG, "access", VarCreate::Both);
}

Var* KobLookupVarByObjAndText(Interp* interp, Kob_Obj* part1, const char* part2, int flags, const char* operation,
                              int createPart1, int createPart2, Var** array) {
    VarRef ref = KobLookupVarByObjs(interp, part1, NewStringOrNull(part2), flags, operation,
                                    CreateFromFlags(createPart1, createPart2));
    *array = ref.array;
    return ref.var;
}

Var* KobLookupVarByText(Interp* interp, const char* part1, const char* part2, int flags, const char* operation,
                        int createPart1, int createPart2, Var** array) {
    return KobLookupVarByObjAndText(interp, ObjRef(NewString(part1)), part2, flags, operation, createPart1, createPart2,
                                    array);
}

Var* KobFindNamespaceVar(Interp* interp, const char* name, Namespace* context, int flags) {
    if (flags & KOB_GLOBAL_ONLY) context = interp->globalNsPtr;
    if (!context) context = interp->varFramePtr->nsPtr;

    Var* var = nullptr;
    if (HasVarResolvers(interp, context, flags)) {
        int code = AskVarResolvers(interp, name, context, flags, &var);
        if (code != KOB_CONTINUE) return code == KOB_OK ? var : nullptr;
    }
    var = FindQualified(interp, context, name, false).var;
    if (var || !(flags & KOB_LEAVE_ERR_MSG)) return var;
    return Fail(interp, {"KOB", "LOOKUP", "VARIABLE", name}, "unknown variable \"%s\"", name);
}

void KobGetVariableFullName(Interp* interp, Var* var, Kob_Obj* result) {
    if (!var || var->has(VAR_ARRAY_ELEMENT)) return;
    if (VarTable* table = TableOf(var)) {
        std::string_view name = Str(NameOf(var));
        std::string fullName = table->nsPtr ? table->nsPtr->qualify(name) : std::string(name);
        Kob_AppendToObj(result, fullName.data(), SizeOf(fullName));
        return;
    }
    CallFrame* frame = interp->varFramePtr;
    for (Kob_Size i = 0; i < frame->numCompiledLocals; i++) {
        Kob_Obj* name = frame->localCachePtr->names[i];
        if (&frame->compiledLocals[i] == var && name) Kob_AppendObjToObj(result, name);
    }
}

Kob_Obj* KobVarRefName(Interp* interp, const VarRef& ref) {
    if (ref.part1) return ref.part1;
    if (ref.index < 0) Panic("invalid part1Ptr and invalid index together");
    Kob_Obj* name = interp->varFramePtr->localCachePtr->names[ref.index];
    return name ? name : interp->emptyObjPtr.get();
}

void KobVarErrorMessage(Interp* interp, const VarRef& ref, const char* operation, std::string_view reason) {
    Kob_Obj* name = KobVarRefName(interp, ref);
    if (ref.part2) {
        Fail(interp, "can't %s \"%s(%s)\": %s", operation, name, ref.part2, reason);
    } else {
        Fail(interp, "can't %s \"%s\": %s", operation, name, reason);
    }
}

Failure FailVar(Interp* interp, const VarRef& ref, int flags, const char* operation, std::string_view reason,
                ErrorCode code) {
    if (flags & KOB_LEAVE_ERR_MSG) {
        SetErrorCode(interp, code);
        KobVarErrorMessage(interp, ref, operation, reason);
    }
    return {};
}

void KobVarErrorMessageText(Interp* interp, const char* part1, const char* part2, const char* operation,
                            const char* reason) {
    KobVarErrorMessage(interp, {.part1 = NewStringOrNull(part1), .part2 = NewStringOrNull(part2)}, operation, reason);
}
