// A render target: an object from outside the core that draws custom pages itself. The core hands it
// every command of its pages; it takes ownership of the maps and sets it is given. No target is part of
// this system; parties register theirs with the render target manager.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/core/bridge/ValueWithType.h"

namespace VellCore {

struct RenderPageOptions {
    bool round_off_deviation = false;
    float viewport_width = -1;
    float device_width = -1;
    float pixel_scale = 1;
    std::map<std::string, std::string> args;
};

class RenderTarget {
public:
    using Map = std::map<std::string, std::string>;
    using Events = std::set<std::string>;

    explicit RenderTarget(std::string name) : name_(std::move(name)) {}
    virtual ~RenderTarget() = default;
    const std::string& name() const { return name_; }

    virtual void CreatePage(const std::string& pageId, const RenderPageOptions& options) = 0;
    virtual void ClosePage(const std::string& pageId) = 0;
    // Each of the maps and the set may be none.
    virtual void CreateBody(const std::string& pageId, const std::string& ref, const std::string& type,
                            std::unique_ptr<Map> styles, std::unique_ptr<Map> attributes,
                            std::unique_ptr<Events> events) = 0;
    virtual void AddRenderObject(const std::string& pageId, const std::string& ref, const std::string& type,
                                 const std::string& parentRef, int index, std::unique_ptr<Map> styles,
                                 std::unique_ptr<Map> attributes, std::unique_ptr<Events> events) = 0;
    virtual void RemoveRenderObject(const std::string& pageId, const std::string& ref) = 0;
    virtual void MoveRenderObject(const std::string& pageId, const std::string& ref, const std::string& parentRef,
                                  int index) = 0;
    virtual void UpdateStyle(const std::string& pageId, const std::string& ref, std::unique_ptr<Map> styles) = 0;
    virtual void UpdateAttr(const std::string& pageId, const std::string& ref, std::unique_ptr<Map> attributes) = 0;
    virtual void AddEvent(const std::string& pageId, const std::string& ref, const std::string& event) = 0;
    virtual void RemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event) = 0;
    virtual void CreateFinish(const std::string& pageId) = 0;
    // Whether the target answers this module method for its pages.
    virtual bool AcceptsModuleCall(const std::string& module, const std::string& method) = 0;
    // Arguments and options are JSON texts; `handled` tells whether the target answered.
    virtual std::unique_ptr<ValueWithType> CallNativeModule(const std::string& pageId, const std::string& module,
                                                            const std::string& method, const std::string& arguments,
                                                            int argumentsLength, const std::string& options,
                                                            int optionsLength, bool& handled) = 0;
    virtual void CallNativeComponent(const std::string& pageId, const std::string& ref, const std::string& method,
                                     const std::string& arguments, int argumentsLength, const std::string& options,
                                     int optionsLength) = 0;

private:
    std::string name_;
};

} // namespace VellCore
