#pragma once
// The page module "dom": a page script drives the render tree of its own page through module calls. It
// does no tree work itself: the tree operations go unchanged to the render core's `VLCoreBridge`, the
// others to the page's component manager, on the component thread. Rectangles and layout directions are
// read from the views on the main thread and answered from there.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Rect.h"

#include <functional>
#include <memory>
#include <string>

class VLComponentManager;

class VLDomModule : public VLModuleProtocol, public std::enable_shared_from_this<VLDomModule> {
public:
    static void vl_exports(VLExportTable& table);

    bool answers(Operation operation) const override {
        return operation == Operation::TargetExecuteThread || VLModuleProtocol::answers(operation);
    }
    // Every asynchronous method runs on the component thread.
    std::shared_ptr<platform::Thread> targetExecuteThread() override;

    // Tree operations, handed to the render core with the page's instance id.
    void createBody(platform::Value body);
    void addElement(std::string parentRef, platform::Value element, long long index);
    void removeElement(std::string ref);
    void moveElement(std::string ref, std::string parentRef, long long index);
    void addEvent(std::string ref, std::string event);
    void removeEvent(std::string ref, std::string event);
    void createFinish();
    void updateFinish();
    void refreshFinish();
    void updateStyle(std::string ref, platform::Value styles);
    void updateAttrs(std::string ref, platform::Value attrs);

    // Component-manager operations.
    void scrollToElement(std::string ref, platform::Value options);
    void addRule(platform::Value type, platform::Value rule);
    void getComponentRect(platform::Value ref, VLModuleCallback callback);
    void getLayoutDirection(platform::Value ref, VLModuleCallback callback);
    void updateComponentData(platform::Value componentId, platform::Value componentData, platform::Value callback);
    void beginBatchMark();
    void endBatchMark();

    // Runs the block on the component thread against the page's manager, only while that manager is
    // valid (its tasks woken first); otherwise the block is dropped without an answer.
    void performBlockOnComponentManager(std::function<void(const std::shared_ptr<VLComponentManager>&)> block);
    // Runs the block on the component thread; a null block is ignored.
    void performSelectorOnRuleManager(std::function<void()> block);
    // Tears the page's components down and closes its page in the render core.
    void destroyInstance();

    // {"size": {"width", "height", "bottom", "left", "right", "top"}} of a rectangle in points, in page
    // units of `scale` points each.
    static platform::Value _componentRectInfoWithViewFrame(const platform::Rect& frame, double scale);

private:
    // The instance id of the owning page, "" once it is gone (the core's page of no page).
    std::string instanceId() const;
};
