#pragma once
// Shared pieces of the component tests: a journal of what components and tasks did (with the thread
// they did it on), a recording component class, a rich-text stand-in, and the fixture that resets the
// runtime, installs the core bridge and the component manager, and builds pages through the real core.

#include "engine/component/base/VLComponent.h"
#include "engine/component/base/VLRichTextInterface.h"
#include "engine/component/manager/VLComponentManager.h"
#include "engine/core/render/RenderObject.h"
#include "engine/runtime/instance/VLSDKInstance.h"
#include "platform/testing/MainLoopTest.h"
#include "tests/support/engine-runtime/LogCapture.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace comptest {

// "main", "component" or "other".
std::string threadName();

class Journal {
public:
    static Journal& shared();
    void add(const std::string& line);
    std::vector<std::string> lines() const;
    // Lines starting with the prefix.
    std::vector<std::string> linesStartingWith(const std::string& prefix) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Records the operations the manager calls, as "name:ref" (with "@thread" where the thread matters).
class RecordingComponent : public VLComponent {
public:
    ~RecordingComponent() override;
    void _assignCalculatedFrame(const platform::Rect& frame) override;
    void _updateStylesOnComponentThread(const platform::Value& styles, const std::vector<std::string>& resetStyles,
                                        bool isUpdateStyles) override;
    void _storeBindingsWithProps(const platform::Value& props, const platform::Value& styles,
                                 const platform::Value& attributes, const platform::Value& events) override;
    void insertSubview(const std::shared_ptr<VLComponent>& subcomponent, size_t index) override;
    void removeFromSuperview() override;
    void _unloadViewWithReusing(bool isReusing) override;
    void layoutDidFinish() override;
    void _addEventOnMainThread(const std::string& eventName) override;
    void readyToRender() override;

    void _updateAttributesOnComponentThread(const platform::Value& attributes) override;

    // Run inside the component-thread half of an attribute update (a test moves the clock there).
    static std::function<void()>& onAttributeUpdate();
};

// A component whose initialiser does not call the base: it has no child list.
class BareComponent : public VLComponent {
public:
    void initWithRef(const std::string&, const std::string&, const platform::Value&, const platform::Value&,
                     const platform::Value&, const std::shared_ptr<VLSDKInstance>&) override {}
};

// A rich-text stand-in recording the rich-node operations.
class FakeRichText : public RecordingComponent, public VLRichTextInterface {
public:
    void addChildNode(const std::string& nodeType, const std::string& ref, const platform::Value& styles,
                      const platform::Value& attributes, const std::string& superNodeRef) override;
    void updateChildNodeStyles(const platform::Value& styles, const std::string& ref,
                               const std::string& parentRef) override;
    void updateChildNodeAttributes(const platform::Value& attributes, const std::string& ref,
                                   const std::string& parentRef) override;
    void removeChildNode(const std::string& ref, const std::string& superNodeRef) override;
};

// A render object for the core, as the page's element commands would make it.
std::unique_ptr<VellCore::RenderObject> element(const std::string& pageId, const std::string& ref,
                                                const std::string& type,
                                                const std::map<std::string, std::string>& styles = {},
                                                const std::map<std::string, std::string>& attributes = {});

class ComponentTest : public platform::MainLoopTest {
protected:
    void SetUp() override;
    void TearDown() override;

    vltest::LogCapture& log() { return *log_; }
    // Runs the block on the component thread and waits for it.
    static void onComponentThread(const std::function<void()>& block);

    // A page instance with a 375 × 812 frame and its component manager (registered for ticks).
    struct Page {
        std::shared_ptr<VLSDKInstance> instance;
        std::shared_ptr<VLComponentManager> manager;
        std::string id() const { return instance->instanceId(); }
    };
    Page makePage();
    // Creates the page in the core with the root from `build` (component thread).
    void createCorePage(const Page& page, const std::function<std::unique_ptr<VellCore::RenderObject>()>& build);
    // The component of a ref (component thread).
    std::shared_ptr<VLComponent> component(const Page& page, const std::string& ref);
    // `ticks` display ticks of the page's manager (component thread).
    void tick(const Page& page, int ticks = 1);

private:
    std::unique_ptr<vltest::LogCapture> log_;
    std::vector<Page> pages_;
};

} // namespace comptest
