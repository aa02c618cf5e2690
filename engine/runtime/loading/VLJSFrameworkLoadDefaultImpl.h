#pragma once
// The default loader of the framework's add-on scripts: "vell-quor-api" and "vell-polyfill" of type "js",
// from the engine's resource bundle, else from the main bundle.

#include "engine/runtime/handler/VLJSFrameworkLoadProtocol.h"
#include "engine/runtime/module/VLObject.h"

#include <string>

class VLJSFrameworkLoadDefaultImpl : public VLObject, public VLJSFrameworkLoadProtocol {
public:
    bool answers(Operation) const override { return true; }
    void loadQuorFramework(Completion completion) override;
    void loadPolyfillFramework(Completion completion) override;

    // The completion gets the file's path and its UTF-8 text (empty texts when there is none, which is
    // logged as "%@ js can not found").
    static void loadJSFramework(const std::string& name, const Completion& completion);
};
