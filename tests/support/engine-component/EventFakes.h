#pragma once
// Stand-ins for the scrolling containers the event code talks to, until the real ones exist: a scroller
// that records its appear/disappear listeners and serves a scroll to them as a scroller does, and a recycle
// list whose view answers the item under a point by rows of a fixed height and whose data manager names
// the virtual components the test gives it. registerEventFakes() registers them as "fake-scroller" and
// "fake-recycle-list".

#include "engine/component/base/VLComponent.h"
#include "engine/component/events/VLRecycleListComponentInterface.h"
#include "tests/support/engine-component/ScrollerProtocolStub.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vltest {

void registerEventFakes();

class FakeEventScroller : public VLComponent, public ScrollerProtocolStub {
public:
    void scrollToComponent(const std::shared_ptr<VLComponent>&, double, bool) override {}
    void addStickyComponent(const std::shared_ptr<VLComponent>&) override {}
    void removeStickyComponent(const std::shared_ptr<VLComponent>&) override {}
    void adjustSticky() override {}
    void addScrollToListener(const std::shared_ptr<VLComponent>& component) override;
    void removeScrollToListener(const std::shared_ptr<VLComponent>& component) override;

    std::vector<std::string> listenerRefs() const;
    // After a scroll: "appear" on the listeners that came into view, "disappear" on those that left, with
    // {"direction"} when the scroll has one.
    void scrolled(const std::vector<std::string>& appeared, const std::vector<std::string>& disappeared,
                  const std::string& direction = "");

private:
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<VLComponent>> listeners_;
};

class FakeRecycleDataManager : public VLRecycleListDataManagerInterface {
public:
    std::optional<std::string> virtualComponentIdWithIndexPath(const platform::IndexPath& indexPath,
                                                               const std::string& templateId) override;
    void setVirtualComponentId(const platform::IndexPath& indexPath, const std::string& templateId,
                               const std::string& componentId);
    // Records by id; a record is found for the index path in its data and the template named after the
    // id's "*".
    platform::Value virtualComponentDataWithIndexPath(const platform::IndexPath& indexPath,
                                                      const std::string& templateId) override;
    void updateVirtualComponentData(const std::string& componentId, const platform::Value& data) override;
    std::map<std::string, platform::Value> records() const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<platform::IndexPath, std::string>, std::string> ids_;
    std::map<std::string, platform::Value> records_;
};

class FakeRecycleList : public VLComponent, public VLRecycleListComponentInterface {
public:
    std::shared_ptr<VLRecycleListDataManagerInterface> dataManager() override { return dataManager_; }
    // Section 0, item = y / itemHeight, for points inside the list view's bounds.
    std::optional<platform::IndexPath> indexPathForItemAtPoint(platform::Point point) override;
    const std::shared_ptr<FakeRecycleDataManager>& fakeDataManager() const { return dataManager_; }
    void setItemHeight(double points) { itemHeight_ = points; }

private:
    std::shared_ptr<FakeRecycleDataManager> dataManager_ = std::make_shared<FakeRecycleDataManager>();
    double itemHeight_ = 50;
};

} // namespace vltest
