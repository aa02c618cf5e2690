/*
 * Turns a component type into a render object by way of a small factory. CreateFactory tests the
 * built-in names first, then follows the affine types one step per recursive call, and ends at the
 * plain render object. That recursion has no step limit, so it depends on RegisterAffineType
 * refusing loops.
 */
#include "engine/core/render/RenderCreator.h"

#include "engine/core/render/RenderAppBar.h"
#include "engine/core/render/RenderList.h"
#include "engine/core/render/RenderMask.h"
#include "engine/core/render/RenderScroller.h"
#include "engine/core/render/RenderText.h"

namespace VellCore {

namespace {

// Each kind needs a default constructor; CreateRender fills in the ref and type afterwards.
template <typename Kind> class KindFactory : public IRenderFactory {
public:
    std::unique_ptr<RenderObject> CreateRender() override { return std::make_unique<Kind>(); }
};

using RenderTextFactory = KindFactory<RenderText>;
using RenderListFactory = KindFactory<RenderList>;
using RenderMaskFactory = KindFactory<RenderMask>;
using RenderScrollerFactory = KindFactory<RenderScroller>;
using RenderAppBarFactory = KindFactory<RenderAppBar>;
using RenderCommonFactory = KindFactory<RenderObject>;

} // namespace

RenderCreator& RenderCreator::Instance() {
    static RenderCreator instance;
    return instance;
}

std::unique_ptr<IRenderFactory> RenderCreator::CreateFactory(const std::string& type) const {
    if (type == "text") {
        return std::make_unique<RenderTextFactory>();
    }
    if (type == "list" || type == "waterfall" || type == "recycle-list") {
        return std::make_unique<RenderListFactory>();
    }
    if (type == "mask") {
        return std::make_unique<RenderMaskFactory>();
    }
    if (type == "scroller") {
        return std::make_unique<RenderScrollerFactory>();
    }
    if (type == "appbar") {
        return std::make_unique<RenderAppBarFactory>();
    }
    // Reached only by names not handled above, so an affine entry for a built-in type such as
    // "text" does not change which object is built.
    const auto affine = affine_types.find(type);
    if (affine != affine_types.end()) {
        // With "grid" registered as "waterfall", this second call returns the list factory.
        return CreateFactory(affine->second);
    }
    return std::make_unique<RenderCommonFactory>();
}

std::unique_ptr<RenderObject> RenderCreator::CreateRender(const std::string& type, const std::string& ref) {
    std::unique_ptr<RenderObject> object = CreateFactory(type)->CreateRender();
    object->ref = ref;
    // The object keeps "grid" as its type, so code that compares type names must ask IsAffineType
    // to recognise it as a waterfall.
    object->type = type;
    return object;
}

bool RenderCreator::RegisterAffineType(const std::string& type, const std::string& asType) {
    if (type.empty() || asType.empty() || type == asType) {
        return false;
    }
    // The chain from the target must not lead back to the type.
    if (IsAffineType(asType, type)) {
        // Once "a" stands for "b", registering "b" as "a" ends here, because the chain from "a"
        // reaches "b".
        return false;
    }
    // Registering a type again replaces its earlier target.
    affine_types[type] = asType;
    return true;
}

bool RenderCreator::IsAffineType(const std::string& type, const std::string& asType) const {
    std::string current = type;
    // Registration keeps the chains free of loops, so this ends; the bound is a second guard.
    for (size_t steps = 0; steps <= affine_types.size(); ++steps) {
        // Compared before the first step, so every type counts as affine to itself.
        if (current == asType) {
            return true;
        }
        const auto next = affine_types.find(current);
        if (next == affine_types.end()) {
            return false;
        }
        current = next->second;
    }
    return false;
}

} // namespace VellCore
