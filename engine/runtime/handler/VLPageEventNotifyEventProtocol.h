#pragma once
// A host handler told about page events: a page starts and is destroyed, a touch reaches a root view, a
// scroller stops decelerating. Every operation is optional.

#include "engine/runtime/handler/VLRuntimeTypes.h"

#include <memory>
#include <string>

class VLPageEventNotifyEventProtocol {
public:
    static constexpr const char* kProtocolName = "VLPageEventNotifyEventProtocol";
    enum class Operation { PageStart, PageDestroy, HitTest, NotifyScrollEvent };

    virtual ~VLPageEventNotifyEventProtocol() = default;
    virtual bool answers(Operation operation) const {
        (void)operation;
        return false;
    }
    virtual void pageStart(const std::string& instanceId) { (void)instanceId; }
    virtual void pageDestroy(const std::string& instanceId) { (void)instanceId; }
    // The touch event (none for a test without one), the root view and the point in it.
    virtual void hitTest(const platform::Point& point, const platform::Event* event,
                         const std::shared_ptr<platform::View>& view) {
        (void)point, (void)event, (void)view;
    }
    // The scroller's start and end content offsets, in points.
    virtual void notifyScrollEvent(const std::string& instanceId, const platform::Point& from,
                                   const platform::Point& to) {
        (void)instanceId, (void)from, (void)to;
    }
};
