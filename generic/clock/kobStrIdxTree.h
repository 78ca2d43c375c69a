// A prefix tree from names to their places in a list, for finding the longest name that a text begins with.
#pragma once

#include <string>
#include <vector>

#include "values/kobObj.h"

struct NameMatch {
    size_t length = 0;  // bytes of the text
    int place = 0;      // from 1; 0 for no match
};

// Case does not matter. Where names of one place share a beginning and then differ, that beginning counts as well.
class KobStrIdxTree {
public:
    void addList(ObjSpan names);
    NameMatch search(std::string_view text) const;

private:
    struct Node {
        Kob_UniChar ch;
        int place = 0;
        bool endsName = false;
        std::vector<size_t> children;
    };

    void Add(std::string_view name, int place);
    size_t Child(size_t parent, Kob_UniChar ch) const;

    std::vector<Node> nodes_{Node{}};  // the root is the first, so 0 is nobody's child
};

// A value that holds a tree, and has no text. The second is null for any other value.
Kob_Obj* NewStrIdxTreeObj(KobStrIdxTree tree);
const KobStrIdxTree* StrIdxTreeOf(const Kob_Obj* value);
