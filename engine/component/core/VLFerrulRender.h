#pragma once
// The alternative render plug-in: a class registered by name ("FerrulRender") in the class registry of
// this type, outside the system, whose render function takes over the element commands of the pages that
// render through it. The system provides none.

#include <cstddef>

// Page id, module and method as texts, the script's global context (JSGlobalContextRef), the script values
// (JSValueRef) and their count. Nothing is returned.
using VLFerrulRenderFunction = void (*)(const char* pageId, const char* module, const char* method,
                                        const void* globalContext, const void* const* arguments, size_t count);

class VLFerrulRender {
public:
    static constexpr const char* kClassName = "FerrulRender";

    virtual ~VLFerrulRender() = default;
    virtual VLFerrulRenderFunction getRenderFunc() = 0;
};
