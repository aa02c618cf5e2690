#pragma once
// A page's component manager as the runtime uses it: validity, render failure, resuming component work,
// prerendered UI tasks, root-view frame changes, unload, and walking and finding components. Each page
// instance makes its own through the factory installed here (the components install theirs); until then
// the factory makes a VLComponentManagerPlaceholder.

#include "engine/runtime/handler/VLRuntimeTypes.h"
#include "platform/foundation/Error.h"
#include "platform/graphics/Rect.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class VLComponentInterface;

class VLComponentManagerInterface {
public:
    using Factory = std::function<std::shared_ptr<VLComponentManagerInterface>(const std::shared_ptr<VLSDKInstance>&)>;
    // Called for each component with a stop flag; setting it ends the walk.
    using ComponentVisitor = std::function<void(const std::shared_ptr<VLComponentInterface>& component, bool* stop)>;

    virtual ~VLComponentManagerInterface() = default;

    // True until the manager has been torn down (unload or invalidate).
    virtual bool isValid() const = 0;
    // Queues the page's failure callback with the error (called on the component thread).
    virtual void renderFailed(const platform::Error& error) = 0;
    // Resumes the page's component work (component thread).
    virtual void startComponentTasks() = 0;
    // Moves the UI tasks kept while the URL's page was prerendering into the live queue (component thread).
    virtual void executePrerenderUITask(const std::string& url) = 0;
    // Tells the core the root view's new size and asks for layout (component thread).
    virtual void rootViewFrameDidChange(const platform::Rect& frame) = 0;
    // Invalidates the manager and lets go of the page's components (component thread, destruction).
    virtual void unload() = 0;
    virtual void enumerateComponentsUsingBlock(const ComponentVisitor& visitor) = 0;
    virtual std::shared_ptr<VLComponentInterface> componentForRef(const std::string& ref) = 0;
    virtual size_t numberOfComponents() = 0;

    // Installs the factory page instances make their managers with (an empty one puts the default back).
    static void setFactory(Factory factory);
    // A new manager for the instance from the installed factory.
    static std::shared_ptr<VLComponentManagerInterface> make(const std::shared_ptr<VLSDKInstance>& instance);
    static void resetForTesting();
};
