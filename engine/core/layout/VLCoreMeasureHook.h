// The node's measure function slot: a measure function or none, kept behind one pointer so that the
// slot, which every pass reads for each leaf, takes 8 bytes of the node's hot data instead of a whole
// std::function.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "engine/core/layout/VLCoreEnums.h"
#include "engine/core/layout/VLCoreRecords.h"

namespace VellCore {

class VLCoreLayoutNode;

// Measures a leaf for the offered width and height; only `width` and `height` of the result are used.
using VLCoreMeasureFunc = std::function<VLCoreSize(VLCoreLayoutNode* node, float width, MeasureMode widthMode,
                                                   float height, MeasureMode heightMode)>;

class VLCoreMeasureHook {
public:
    VLCoreMeasureHook() = default;
    VLCoreMeasureHook(const VLCoreMeasureHook& other) { *this = other; }
    VLCoreMeasureHook(VLCoreMeasureHook&&) noexcept = default;
    VLCoreMeasureHook& operator=(const VLCoreMeasureHook& other) {
        if (this != &other) {
            func_ = other.func_ ? std::make_unique<VLCoreMeasureFunc>(*other.func_) : nullptr;
        }
        return *this;
    }
    VLCoreMeasureHook& operator=(VLCoreMeasureHook&&) noexcept = default;

    // Anything a VLCoreMeasureFunc is made from (a lambda, a function, nullptr); an empty function
    // leaves the slot empty.
    template <typename F> VLCoreMeasureHook(F&& func) { *this = std::forward<F>(func); }
    template <typename F> VLCoreMeasureHook& operator=(F&& func) {
        VLCoreMeasureFunc wrapped(std::forward<F>(func));
        if (wrapped) {
            func_ = std::make_unique<VLCoreMeasureFunc>(std::move(wrapped));
        } else {
            func_.reset();
        }
        return *this;
    }

    explicit operator bool() const { return func_ != nullptr; }
    VLCoreSize operator()(VLCoreLayoutNode* node, float width, MeasureMode widthMode, float height,
                          MeasureMode heightMode) const {
        return (*func_)(node, width, widthMode, height, heightMode);
    }

private:
    std::unique_ptr<VLCoreMeasureFunc> func_;
};

} // namespace VellCore
