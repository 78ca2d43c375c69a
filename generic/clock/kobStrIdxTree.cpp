// One node for each character. A node's place is that of the name which ends there, or else the one that all the
// names below it agree on; it counts as a match only where a name ends or names part ways.
#include "clock/kobStrIdxTree.h"

#include "base/kobUtf.h"

namespace {

const Kob_ObjType kStrIdxTreeType = {
    .name = "str-idx-tree",
    .freeIntRepProc = [](Kob_Obj* value) { delete Rep<KobStrIdxTree>(value); },
    .dupIntRepProc =
        [](Kob_Obj* source, Kob_Obj* copy) {
            // The copy gets a tree of its own, so that freeing one value leaves the other intact.
            SetRep(copy, *source->typePtr, new KobStrIdxTree(*Rep<KobStrIdxTree>(source)));
        },
    .updateStringProc = [](Kob_Obj* value) { SetStringRep(value, ""); },
};

}  // namespace

size_t KobStrIdxTree::Child(size_t parent, Kob_UniChar ch) const {
    for (size_t child : nodes_[parent].children) {
        if (nodes_[child].ch == ch) return child;
    }
    return 0;
}

void KobStrIdxTree::Add(std::string_view name, int place) {
    size_t at = 0;
    for (const char *cursor = name.data(), *end = cursor + name.size(); cursor < end;) {
        Kob_UniChar ch = Kob_UniCharToLower(NextChar(cursor, end));
        size_t next = Child(at, ch);
        if (!next) {
            next = nodes_.size();
            nodes_[at].children.push_back(next);
            // This may move the nodes, so the reference below is taken afterwards.
            nodes_.push_back({ch, place});
        }
        at = next;
        Node& node = nodes_[at];
        if (cursor == end && !std::exchange(node.endsName, true)) node.place = place;
        // With "may" at 1 and "march" at 2, "m" and "ma" drop to 0 and match nothing. A name that
        // ends here keeps its place when a longer one passes through: "jan" survives "january".
        // The same name given again with another place becomes 0.
        if (node.place != place && (cursor == end || !node.endsName)) node.place = 0;
    }
}

void KobStrIdxTree::addList(ObjSpan names) {
    for (Kob_Size i = 0; i < SizeOf(names); i++) Add(Str(names[i]), i + 1);
}

NameMatch KobStrIdxTree::search(std::string_view text) const {
    NameMatch longest;
    size_t at = 0;
    for (const char *cursor = text.data(), *end = cursor + text.size(); cursor < end;) {
        at = Child(at, Kob_UniCharToLower(NextChar(cursor, end)));
        if (!at) break;
        const Node& node = nodes_[at];
        // The walk goes on past a match, and the last good node stands if the rest of the text
        // leads nowhere. The length counts bytes of the text, since a letter may change its size
        // in lower case.
        if (node.place && (node.endsName || node.children.size() > 1))
            longest = {size_t(cursor - text.data()), node.place};
    }
    return longest;
}

Kob_Obj* NewStrIdxTreeObj(KobStrIdxTree tree) {
    Kob_Obj* value = NewObj();
    SetRep(value, kStrIdxTreeType, new KobStrIdxTree(std::move(tree)));
    return value;
}

const KobStrIdxTree* StrIdxTreeOf(const Kob_Obj* value) {
    return value && HasType(value, kStrIdxTreeType) ? Rep<KobStrIdxTree>(value) : nullptr;
}
