#pragma once
// The template-binding state of one component of a recycle-list template or of one of its copies. The
// compiled maps and directives are filled on templates only (copies read their template's); the
// per-row fields are used on copies. The binding code above the base (the recycle-list family) fills and
// reads it on the component thread.

#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A compiled binding: the value of its expression for a data map, and whether that value depends on the
// data at all (`needUpdate`, may be null).
using VLDataBindingBlock = std::function<platform::Value(const platform::Value& data, bool* needUpdate)>;

struct VLComponentBindings {
    // Name and block, in the order the entries were compiled.
    using BlockList = std::vector<std::pair<std::string, VLDataBindingBlock>>;
    // Binding maps by kind: props 0, styles 1, attributes 2, events 3.
    BlockList kinds[4];
    VLDataBindingBlock bindingMatch;
    VLDataBindingBlock bindingRepeat;
    std::string repeatIndexIdentify;
    std::string repeatLabelIdentify;
    bool dataBindOnce = false;
    // Every expression tree parsed for this template; the blocks above refer to them.
    std::vector<std::shared_ptr<const void>> bindingExpressions;

    std::string virtualComponentId;
    platform::Value virtualElementInfo;
    bool isRepeating = false;
    bool isSkipUpdate = false;
    // The "indexPath" value of the row last applied to this copy: a copy's first binding for a row sends
    // every bound value, later ones only those that depend on the data.
    platform::Value boundIndexPath;
};
