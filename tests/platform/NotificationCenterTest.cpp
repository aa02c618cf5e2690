/*
 * Checks which observers a notification centre calls for a post, in what order and on which
 * thread. The fixture gives a test its own centre and a log that the observer callbacks append to.
 * Tests add observers, post, then compare the log, a flag or a counter with what the filters
 * should have let through. An empty name or an empty sender value in a registration matches
 * whatever is posted.
 */
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/testing/MainLoopTest.h"

#include <functional>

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
    // With an empty name this observer is filtered by sender alone, so it hears the 101 post from
    // B but not "other", which comes from A.
    center_.addObserver("", instanceB, [&](const Notification& n) { seen_.push_back("B:" + n.name); });
    center_.addObserver("id", Value("3"), [&](const Notification&) { seen_.push_back("text sender"); });

    center_.post("VLInstUpdateState", instanceA, Value::dictionary({{"state", 100}}));
    center_.post("VLInstUpdateState", instanceB, Value::dictionary({{"state", 101}}));
    center_.post("other", instanceA);
    // The sender here is a new value equal to the registered one, so senders match by equality and
    // not by being the same object.
    center_.post("id", Value("3"));
    EXPECT_EQ(seen_, (std::vector<std::string>{"A:100", "any:100", "any:101", "B:VLInstUpdateState", "text sender"}))
        << "delivery is synchronous and in the order observers were added";
}

TEST_F(NotificationCenterTest, RemovedObserversGetNothingEvenDuringAPost) {
    int owner = 0;
    // Declared before the first observer because that callback captures it by reference and the
    // token is assigned only afterwards.
    std::shared_ptr<NotificationCenter::Token> second;
    center_.addObserver("n", Value(), [&](const Notification&) {
        seen_.push_back("first");
        // The second observer is still waiting its turn in the running post, and must be skipped.
        // The later post of "n" removes the same token again, which must do no harm.
        center_.removeObserver(second);
    });
    second = center_.addObserver("n", Value(), [&](const Notification&) { seen_.push_back("second"); });
    center_.addObserver(
        "n", Value(), [&](const Notification&) { seen_.push_back("owned"); }, nullptr, &owner);
    center_.addObserver(
        "m", Value(), [&](const Notification&) { seen_.push_back("owned m"); }, nullptr, &owner);

    center_.post("n");
    // Takes away the owner's observer of "n" but leaves its observer of "m", which the next post
    // of "m" still reaches.
    center_.removeObserver(&owner, "n", Value());
    center_.post("n");
    center_.post("m");
    center_.removeObserver(&owner);
    center_.post("m");
    EXPECT_EQ(seen_, (std::vector<std::string>{"first", "owned", "first", "owned m"}));
}

TEST_F(NotificationCenterTest, AnObserverWithAQueueIsCalledThere) {
    // Atomic because without the queue the callback would run on the posting background thread.
    std::atomic<bool> onMain{false};
    center_.addObserver(
        "UIApplicationDidEnterBackgroundNotification", Value(),
        [&](const Notification&) { onMain = Thread::isMainThread(); }, DispatchQueue::main());
    DispatchQueue::global()->async([&] { center_.post("UIApplicationDidEnterBackgroundNotification"); });
    settle();
    EXPECT_TRUE(onMain);
}

TEST_F(NotificationCenterTest, AskingForObserversAgreesWithWhatAPostReaches) {
    // After each step, every name is asked about and then posted, with no sender and with each sender an
    // observer names: the answer is whether one of those posts reached anyone.
    int owner = 0;
    const Value sender = Value::handle(std::make_shared<int>(1), "Sender");
    std::vector<std::shared_ptr<NotificationCenter::Token>> tokens;
    int reached = 0;
    auto count = [&](const Notification&) { ++reached; };
    // Tokens are kept in order of adding: 0 is "a" from anyone, 1 is "b" from the sender, 2 is the
    // sender under all names. After step 4 even "c" has an observer; after step 6 none is left.
    const std::vector<std::function<void()>> steps = {
        [] {},
        [&] { tokens.push_back(center_.addObserver("a", Value(), count)); },
        [&] { tokens.push_back(center_.addObserver("b", sender, count, nullptr, &owner)); },
        [&] { center_.removeObserver(tokens[0]); },
        [&] { tokens.push_back(center_.addObserver("", sender, count)); },
        [&] { center_.removeObserver(tokens[2]); },
        [&] { center_.removeObserver(&owner); },
    };
    for (size_t step = 0; step < steps.size(); ++step) {
        steps[step]();
        for (const char* name : {"a", "b", "c"}) {
            const bool answered = center_.hasObserverFor(name);
            reached = 0;
            center_.post(name);
            // Needed for observers tied to the sender: in step 2 the plain post of "b" reaches
            // nobody and this one reaches one.
            center_.post(name, sender);
            EXPECT_EQ(answered, reached > 0) << "step " << step << ", name " << name;
        }
    }
}

} // namespace
} // namespace platform
