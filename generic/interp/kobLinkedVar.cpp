// Linked variables: a trace keeps a global variable and a piece of the host program's memory in step.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "interp/kobNamespace.h"
#include "values/kobByteArray.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"

namespace {

// Detach must name the same flags as trace did, so both take them from here.
constexpr int kLinkTraceFlags = KOB_GLOBAL_ONLY | KOB_TRACE_READS | KOB_TRACE_WRITES | KOB_TRACE_UNSETS;

// A real number that is still being typed, such as "2.5e-".
const Kob_ObjType kInvalidRealType = {
    .name = "invalidReal", .version = KOB_OBJTYPE_WITH_LENGTH, .lengthProc = LengthOne};

// What the beginning of an integer counts as, so that an entry field can be linked to a number.
std::optional<int> PartialInteger(std::string_view text) {
    // A lone "+" counts as 1, while "", "-" and a bare prefix such as "0x" count as 0. Any other
    // text is no beginning of an integer.
    if (text == "+") return 1;
    bool radixPrefix = text.size() == 2 && text[0] == '0' && std::string_view("xXbBoOdD").find(text[1]) != text.npos;
    return text.empty() || text == "-" || radixPrefix ? std::optional(0) : std::nullopt;
}

std::optional<double> PartialReal(std::string_view text) {
    if (text == ".") return 0.0;
    // For "2.5e-" the sign goes first and then the "e", which leaves 2.5. Text such as "2.5-" has
    // no "e" before the sign and is refused.
    if (text.ends_with('+') || text.ends_with('-')) text.remove_suffix(1);
    if (!text.ends_with('e') && !text.ends_with('E')) return std::nullopt;
    text.remove_suffix(1);
    // Only plain decimal text may stand before the exponent, so a second exponent, as in "1e5e",
    // is not accepted.
    if (text.find_first_not_of("+-.0123456789") != text.npos) return std::nullopt;
    return GetDouble(nullptr, ObjRef(NewString(text)));
}

std::optional<double> ToReal(Kob_Obj* value) {
    if (HasType(value, kInvalidRealType)) return DoubleOf(value);
    if (auto real = GetDouble(nullptr, value)) return real;
    if (auto integer = PartialInteger(Str(value))) return *integer;
    auto real = PartialReal(Str(value));
    if (real) {
        // The number is kept in the value itself, so the next conversion finds it through
        // kInvalidRealType without parsing again.
        Kob_ObjInternalRep rep{.doubleValue = *real};
        Kob_StoreInternalRep(value, &kInvalidRealType, &rep);
    }
    return real;
}

std::optional<float> ToFloat(Kob_Obj* value) {
    auto real = ToReal(value);
    if (!real) return std::nullopt;
    double magnitude = std::fabs(*real);
    // Zero and the infinities fit a float and pass. Other magnitudes outside the range of normal
    // floats, such as 1e-40 or 1e39, are refused instead of being rounded to zero or infinity.
    if (magnitude != 0 && !std::isinf(magnitude) && (magnitude < FLT_MIN || magnitude > FLT_MAX)) return std::nullopt;
    return static_cast<float>(*real);
}

template <class Integer>
std::optional<Integer> ToInteger(Kob_Obj* value) {
    if (auto wide = GetWide(nullptr, value)) {
        // A whole number that is out of range, such as 300 for int8_t, is refused here and does
        // not go on to be read as a partial integer.
        return std::in_range<Integer>(*wide) ? std::optional(static_cast<Integer>(*wide)) : std::nullopt;
    }
    // Values above the signed 64-bit maximum fail GetWide but still fit the unsigned type.
    if constexpr (std::is_same_v<Integer, Kob_WideUInt>) {
        if (Kob_WideUInt number; Kob_GetWideUIntFromObj(nullptr, value, &number) == KOB_OK) return number;
    }
    return PartialInteger(Str(value));
}

std::optional<int> ToBoolean(Kob_Obj* value) { return GetBool(nullptr, value); }

// One kind of number in memory, which need not be aligned.
struct NumberType {
    int type;
    size_t size;
    Kob_Obj* (*load)(const void* memory);
    bool (*store)(Kob_Obj* value, void* memory);
    const char* refusal;
    const char* arrayRefusal;
};

template <class T, auto MakeValue, std::optional<T> (*Convert)(Kob_Obj*) = ToInteger<T>>
constexpr NumberType Describe(int type, const char* refusal, const char* arrayRefusal) {
    auto load = [](const void* memory) {
        T number;
        // Copying by bytes allows for memory that is not aligned for T.
        memcpy(&number, memory, sizeof number);
        return MakeValue(number);
    };
    auto store = [](Kob_Obj* value, void* memory) {
        std::optional<T> number = Convert(value);
        // Memory is written only after a successful conversion.
        if (number) memcpy(memory, &*number, sizeof(T));
        return number.has_value();
    };
    return {type, sizeof(T), load, store, refusal, arrayRefusal};
}

#define REFUSALS(noun) "variable must have " noun " value", "variable array must have " noun " value"

constexpr NumberType kNumberTypes[] = {
    Describe<int32_t, NewInt>(KOB_LINK_INT, "variable must have integer value",
                              "variable array must have integer values"),
    Describe<double, NewDouble, ToReal>(KOB_LINK_DOUBLE, REFUSALS("real")),
    Describe<int, NewBool, ToBoolean>(KOB_LINK_BOOLEAN, REFUSALS("boolean")),
    Describe<int64_t, NewInt>(KOB_LINK_WIDE_INT, REFUSALS("wide integer")),
    Describe<int8_t, NewInt>(KOB_LINK_CHAR, REFUSALS("char")),
    Describe<uint8_t, NewInt>(KOB_LINK_UCHAR, REFUSALS("unsigned char")),
    Describe<int16_t, NewInt>(KOB_LINK_SHORT, REFUSALS("short")),
    Describe<uint16_t, NewInt>(KOB_LINK_USHORT, REFUSALS("unsigned short")),
    Describe<uint32_t, NewInt>(KOB_LINK_UINT, REFUSALS("unsigned int")),
    Describe<float, NewDouble, ToFloat>(KOB_LINK_FLOAT, REFUSALS("float")),
    Describe<uint64_t, KobNewUIntObj>(KOB_LINK_WIDE_UINT, REFUSALS("unsigned wide int")),
};

#undef REFUSALS

// Null tells that the type is not a number, so the link is a string, characters, binary data or of
// a type that is not known.
const NumberType* FindNumberType(int type) {
    for (const NumberType& number : kNumberTypes) {
        if (number.type == type) return &number;
    }
    return nullptr;
}

// Once attached, a link belongs to the trace on its variable, whose client data it is. It lives
// until Detach, or until the variable is unset and cannot be set up again.
class Link {
public:
    // Without an address, the link supplies zeroed memory.
    Link(Interp* interp, const char* name, void* address, int type, Kob_Size count);
    ~Link() { Kob_Free(ownString_); }

    static Link* Find(Interp* interp, const char* name) {
        return static_cast<Link*>(Kob_VarTraceInfo(interp, name, nullptr, KOB_GLOBAL_ONLY, LinkTraceProc, nullptr));
    }

    // The trace takes the link over.
    static int Attach(std::unique_ptr<Link> link);
    static void Detach(Link* link);

    // Always takes the value afresh from memory, and for numbers thereby renews lastValue_ as
    // well. Null means that the variable could not be set.
    bool setVariable(int flags = 0) {
        return Kob_SetVarByObjs(interp_, ObjRef(varName_), nullptr, LinkedVarValue(), KOB_GLOBAL_ONLY | flags);
    }

    // While this is set, the read and write traces return at once, so a value on its way from
    // memory to the variable is not stored back.
    bool beingUpdated = false;

private:
    static Kob_VarTraceProc LinkTraceProc;

    int trace() { return Kob_TraceVar(interp_, CStr(varName_), nullptr, kLinkTraceFlags, LinkTraceProc, this); }
    // Only numbers have a copy to compare with; other kinds count as changed at every read.
    bool memoryHasChanged() const { return !number_ || memcmp(addr_, lastValue_.data(), lastValue_.size()) != 0; }
    Kob_Obj* LinkedVarValue();
    Kob_Obj* loadNumbers();

    // These answer why the value does not fit, or null.
    const char* store(Kob_Obj* value);
    const char* storeNumbers(Kob_Obj* value);

    Interp* interp_;
    ObjRef varName_;
    NamespaceRef nsPtr_;
    int type_;
    bool readOnly_;
    // Initialised from type_, which must therefore stay declared before it.
    const NumberType* number_;
    // The number of elements, or for KOB_LINK_CHARS and KOB_LINK_BINARY the size in bytes.
    Kob_Size numElems_;
    // For KOB_LINK_STRING this is the address of a char pointer, not of the text.
    char* addr_;
    std::vector<char> lastValue_;  // the numbers in memory when they were last read or written
    std::vector<char> ownMemory_;
    char* ownString_ = nullptr;
};

Link::Link(Interp* interp, const char* name, void* address, int type, Kob_Size count)
    : interp_(interp),
      varName_(NewString(name)),
      type_(type & ~KOB_LINK_READ_ONLY),
      readOnly_(type & KOB_LINK_READ_ONLY),
      number_(FindNumberType(type_)),
      numElems_(count),
      addr_(static_cast<char*>(address)) {
    if (number_) lastValue_.resize(number_->size * count);
    if (address) return;
    if (type_ == KOB_LINK_STRING) {
        ownString_ = static_cast<char*>(memset(Kob_Alloc(count), 0, count));
        // The link points into itself here, so it must not be copied or moved once it is built.
        addr_ = reinterpret_cast<char*>(&ownString_);
    } else {
        ownMemory_.resize(number_ ? lastValue_.size() : count);
        addr_ = ownMemory_.data();
    }
}

Kob_Obj* Link::loadNumbers() {
    // The copy is taken at the moment of reading, so that memoryHasChanged can tell a later change
    // by the host program.
    memcpy(lastValue_.data(), addr_, lastValue_.size());
    if (numElems_ == 1) return number_->load(addr_);
    Kob_Obj* list = NewList();
    for (Kob_Size i = 0; i < numElems_; i++) ListAppend(list, number_->load(addr_ + i * number_->size));
    return list;
}

Kob_Obj* Link::LinkedVarValue() {
    if (number_) return loadNumbers();
    if (type_ == KOB_LINK_BINARY) return NewByteArray(std::string_view(addr_, numElems_));
    if (type_ == KOB_LINK_CHARS) {
        // Reading ends the host's buffer with a null byte, in case the program filled it to the
        // last character.
        addr_[numElems_ - 1] = '\0';
        return NewString(addr_);
    }
    if (type_ != KOB_LINK_STRING) return NewString("??");
    const char* text = *reinterpret_cast<char**>(addr_);
    return NewString(text ? text : "NULL");
}

// All elements are converted into lastValue_ first and reach the linked memory together, so "1 2
// x" for three integers leaves that memory as it was. The half-written copy is put right when the
// write trace calls setVariable after the refusal.
const char* Link::storeNumbers(Kob_Obj* value) {
    if (numElems_ == 1) {
        if (!number_->store(value, lastValue_.data())) return number_->refusal;
    } else {
        auto elements = ListElements(nullptr, value);
        if (!elements || elements->size() != numElems_) return "wrong dimension";
        for (Kob_Size i = 0; i < numElems_; i++) {
            if (!number_->store((*elements)[i], &lastValue_[i * number_->size])) return number_->arrayRefusal;
        }
    }
    memcpy(addr_, lastValue_.data(), lastValue_.size());
    return nullptr;
}

const char* Link::store(Kob_Obj* value) {
    if (readOnly_) return "linked variable is read-only";
    if (!value) return "internal error: linked variable couldn't be read";
    if (number_) return storeNumbers(value);

    if (type_ == KOB_LINK_BINARY) {
        auto bytes = GetBytes(nullptr, value);
        if (!bytes) return "invalid binary value";
        if (bytes->size() != numElems_) return "wrong size of binary value";
        memcpy(addr_, bytes->data(), numElems_);
        return nullptr;
    }
    // The terminating null counts too: "abc" needs a buffer of 4.
    size_t size = Str(value).size() + 1;
    if (type_ == KOB_LINK_CHARS) {
        if (size > static_cast<size_t>(numElems_)) return "wrong size of char* value";
        memcpy(addr_, CStr(value), size);
        return nullptr;
    }
    if (type_ != KOB_LINK_STRING) return "internal error: bad linked variable type";
    char*& text = *reinterpret_cast<char**>(addr_);
    // The old text is reallocated, so a string that the host program supplies must come from the
    // Kob allocator. For a string of the link's own this updates ownString_, which the destructor
    // frees.
    text = static_cast<char*>(memcpy(Kob_Realloc(text, size), CStr(value), size));
    return nullptr;
}

char* Link::LinkTraceProc(void* clientData, Interp* interp, const char*, const char*, int flags) {
    auto* link = static_cast<Link*>(clientData);
    if (flags & KOB_TRACE_UNSETS) {
        // Without KOB_TRACE_REMOVED the trace is still in place and there is nothing to restore.
        if (!(flags & KOB_TRACE_REMOVED)) return nullptr;
        bool homeIsGone = Kob_InterpDeleted(interp) || (link->nsPtr_ && KobNamespaceDeleted(link->nsPtr_));
        // An unset variable is created again from memory and traced anew. If its interpreter or
        // namespace is going, or either step fails, no trace holds the link any more and it is
        // deleted.
        if (homeIsGone || !link->setVariable() || link->trace() != KOB_OK) delete link;
        return nullptr;
    }
    if (link->beingUpdated) return nullptr;
    if (flags & KOB_TRACE_READS) {
        if (link->memoryHasChanged()) link->setVariable();
        return nullptr;
    }
    const char* refusal = link->store(Kob_GetVarByObjs(interp, link->varName_, nullptr, KOB_GLOBAL_ONLY));
    // A refused write has already changed the variable, so the value in memory is put back before
    // the message is returned.
    if (refusal) link->setVariable();
    return const_cast<char*>(refusal);
}

int Link::Attach(std::unique_ptr<Link> link) {
    // The variable is set before it is traced, so this first write does not go through the link's
    // own trace.
    if (!link->setVariable(KOB_LEAVE_ERR_MSG)) return KOB_ERROR;
    link->nsPtr_ = NamespaceRef(ResolveQualifiedName(link->interp_, Str(link->varName_), nullptr, KOB_GLOBAL_ONLY).ns);
    if (link->trace() != KOB_OK) return KOB_ERROR;
    // Released only after the trace is in place; on the earlier failures the unique_ptr still
    // frees the link.
    static_cast<void>(link.release());
    return KOB_OK;
}

void Link::Detach(Link* link) {
    // The trace holds a bare pointer to the link, so it is removed before the link is deleted.
    Kob_UntraceVar(link->interp_, CStr(link->varName_), nullptr, kLinkTraceFlags, LinkTraceProc, link);
    delete link;
}

}  // namespace

int Kob_LinkVar(Interp* interp, const char* name, void* address, int type) {
    if (Link::Find(interp, name)) return Fail(interp, "variable '%s' is already linked", name);
    return Link::Attach(std::make_unique<Link>(interp, name, address, type, 1));
}

int Kob_LinkArray(Interp* interp, const char* name, void* address, int type, Kob_Size size) {
    // At least one element is needed, as the terminator of a character buffer goes to the index
    // one below the size.
    if (size < 1) return Fail(interp, "wrong array size given");
    int kind = type & ~KOB_LINK_READ_ONLY;
    if (!FindNumberType(kind) && kind != KOB_LINK_STRING && kind != KOB_LINK_CHARS && kind != KOB_LINK_BINARY) {
        return Fail(interp, "bad linked array variable type");
    }
    return Link::Attach(std::make_unique<Link>(interp, name, address, type, size));
}

void Kob_UnlinkVar(Interp* interp, const char* name) {
    if (Link* link = Link::Find(interp, name)) Link::Detach(link);
}

// Another trace may unlink the variable while it is being set.
void Kob_UpdateLinkedVar(Interp* interp, const char* name) {
    Link* link = Link::Find(interp, name);
    if (!link) return;
    // The former state is kept because updates can nest: an inner one must not lift the guard of
    // the outer.
    bool wasBeingUpdated = std::exchange(link->beingUpdated, true);
    link->setVariable();
    if ((link = Link::Find(interp, name))) link->beingUpdated = wasBeingUpdated;
}
