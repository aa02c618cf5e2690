#pragma once
// A page class as the router looks it up by name: the constructors it answers, both taking the
// router's controller parameters. `allocWithRouterParams` stands for the class operation, and
// `initWithRouterParams` for the initialiser of a new instance; the router prefers the first.

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>

class ZEVPageClass {
public:
    using Constructor = std::function<std::shared_ptr<platform::ViewController>(const platform::Value& params)>;

    Constructor allocWithRouterParams;
    Constructor initWithRouterParams;

    // Registers (or replaces) the class of a name in the process-wide class registry.
    static void registerClass(const std::string& name, ZEVPageClass pageClass);
    // A page class whose instances are made and then given the parameters with their
    // initWithRouterParams(params) (ZEVBaseViewController and its subclasses).
    template <typename Page> static void registerClass(const std::string& name) {
        ZEVPageClass pageClass;
        pageClass.initWithRouterParams = [](const platform::Value& params) {
            auto page = std::make_shared<Page>();
            page->initWithRouterParams(params);
            return std::static_pointer_cast<platform::ViewController>(page);
        };
        registerClass(name, std::move(pageClass));
    }
    static void unregisterClass(const std::string& name);
    // The class of the name; null when none is registered.
    static std::shared_ptr<ZEVPageClass> classNamed(const std::string& name);

private:
    static platform::ClassRegistry<ZEVPageClass>& registry();
};
