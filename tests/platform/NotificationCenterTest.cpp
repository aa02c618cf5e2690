#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/testing/MainLoopTest.h"

namespace platform {
namespace {

class NotificationCenterTest : public MainLoopTest {
protected:
    NotificationCenter center_;
    std::vector<std::string> seen_;
};

TEST_F(NotificationCenterTest, ObserversAreFilteredByNameAndSender) {
    auto instanceA = Value::handle(std::make_shared<int>(1), "Instance");
    auto instanceB = Value::handle(std::make_shared<int>(2), "Instance");
    center_.addObserver("VLInstUpdateState", instanceA,
                        [&](const Notification& n) { seen_.push_back("A:" + n.userInfo["state"].stringValue()); });
    center_.addObserver("VLInstUpdateState", Value(),
                        [&](const Notification& n) { seen_.push_back("any:" + n.userInfo["state"].stringValue()); });
    center_.addObserver("", instanceB, [&](const Notification& n) { seen_.push_back("B:" + n.name); });
    center_.addObserver("id", Value("3"), [&](const Notification&) { seen_.push_back("text sender"); });

    center_.post("VLInstUpdateState", instanceA, Value::dictionary({{"state", 100}}));
    center_.post("VLInstUpdateState", instanceB, Value::dictionary({{"state", 101}}));
    center_.post("other", instanceA);
    center_.post("id", Value("3"));
    EXPECT_EQ(seen_, (std::vector<std::string>{"A:100", "any:100", "any:101", "B:VLInstUpdateState", "text sender"}))
        << "delivery is synchronous and in the order observers were added";
}

TEST_F(NotificationCenterTest, RemovedObserversGetNothingEvenDuringAPost) {
    int owner = 0;
    std::shared_ptr<NotificationCenter::Token> second;
    center_.addObserver("n", Value(), [&](const Notification&) {
        seen_.push_back("first");
        center_.removeObserver(second);
    });
    second = center_.addObserver("n", Value(), [&](const Notification&) { seen_.push_back("second"); });
    center_.addObserver(
        "n", Value(), [&](const Notification&) { seen_.push_back("owned"); }, nullptr, &owner);
    center_.addObserver(
        "m", Value(), [&](const Notification&) { seen_.push_back("owned m"); }, nullptr, &owner);

    center_.post("n");
    center_.removeObserver(&owner, "n", Value());
    center_.post("n");
    center_.post("m");
    center_.removeObserver(&owner);
    center_.post("m");
    EXPECT_EQ(seen_, (std::vector<std::string>{"first", "owned", "first", "owned m"}));
}

TEST_F(NotificationCenterTest, AnObserverWithAQueueIsCalledThere) {
    std::atomic<bool> onMain{false};
    center_.addObserver(
        "UIApplicationDidEnterBackgroundNotification", Value(),
        [&](const Notification&) { onMain = Thread::isMainThread(); }, DispatchQueue::main());
    DispatchQueue::global()->async([&] { center_.post("UIApplicationDidEnterBackgroundNotification"); });
    settle();
    EXPECT_TRUE(onMain);
}

} // namespace
} // namespace platform
