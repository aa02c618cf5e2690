#pragma once
// Template binding of recycle-list rows, the component base's binding operations: compiles the binding
// entries of a template component into binding blocks, applies one row's data to a copy of a template
// subtree ("[[match]]", "[[repeat]]", "[[once]]", bound styles, attributes, props and event arguments),
// keeps the script side told about the virtual components stamped inside rows ("create", "attach") and
// sends slot events. Installed into the component base as its binding handler; everything runs on the
// component thread.

#include "engine/component/base/VLComponentBindings.h"
#include "engine/component/base/VLDataBindingHandler.h"
#include "engine/components/recyclelist/VLJSExpression.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <string>

class VLComponent;

class VLComponentDataBinding : public VLDataBindingHandler {
public:
    // How long the component thread waits for the script side's answer to "create", in seconds of the
    // platform clock: the script thread may itself be waiting for the component thread.
    static constexpr double kCreateHookTimeout = 1.0;

    // Makes the component base hand its binding operations here. Idempotent.
    static void install();

    // The block over the tree, holding the component weakly (once it is gone the block answers absent and
    // clears the flag) and the tree by plain reference; none for no tree.
    static VLDataBindingBlock bindingBlockWithExpression(const std::shared_ptr<VLComponent>& component,
                                                         const VLJSExpression* expression);
    // "<list ref>@<n>*<template id>", n from a process-wide counter masked to 21 bits.
    static std::string newVirtualComponentId(const std::string& listRef, const std::string& templateId);
    // The counter's next value, for tests.
    static void setVirtualComponentCounterForTesting(uint64_t value);

    // VLDataBindingHandler.
    void storeBindings(VLComponent& component, const platform::Value& props, const platform::Value& styles,
                       const platform::Value& attributes, const platform::Value& events) override;
    void updateBindingData(VLComponent& component, const platform::Value& data) override;
    void cellSlotEventHandle(VLComponent& component, const platform::Value& data, bool isAttach) override;

    // The steps, public for the recycle list and for tests. Kinds: props 0, styles 1, attributes 2,
    // events 3.
    static void _storeBindings(VLComponent& component, const platform::Value& bindings, int type);
    static void _repeat(VLComponent& component, const platform::Value& list, const platform::Value& data);
    static void _refsConventFromData(VLComponent& component, const platform::Value& data);
    static void _recursiveSlotComponent(const VLComponent& component, platform::Value& subInfo,
                                        const platform::Value& data);
    static void _componentInfoOfRef(const VLComponent& component, platform::Value& subInfo,
                                    const platform::Value& data);
};
