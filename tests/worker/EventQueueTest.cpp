// The event queue (capacity 10, blocking senders), question events and their answer queue.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/worker/LogCapture.h"
#include "tests/support/worker/RecordingHost.h"
#include "worker/event/Event.h"
#include "worker/runtime/Runtime.h"

namespace {

using worker::Event;
using worker::LogLevel;

class EventQueueTest : public ::testing::Test {
protected:
    void SetUp() override { worker::Runtime::ResetForTest(); }
    void TearDown() override { worker::Runtime::ResetForTest(); }
};

// Puts the number into EventID so that the tests can check the order in which events come out.
Event Numbered(int i) {
    Event e;
    e.Command = "RecordEvent";
    e.EventID = std::to_string(i);
    return e;
}

TEST_F(EventQueueTest, EleventhSenderWaitsUntilOneIsTaken) {
    auto queue = worker::Runtime::Get().queue();
    std::atomic<int> done{0};
    std::thread sender([&] {
        for (int i = 0; i < 11; ++i) {
            worker::QueueEvent(Numbered(i));
            // Stored only after QueueEvent has returned, so done counts finished puts and not
            // started ones.
            done.store(i + 1);
        }
    });
    while (done.load() < 10) {
        std::this_thread::yield();
    }
    // Ten are queued; the eleventh put cannot complete while ten are unread.
    EXPECT_EQ(queue->Size(), 10u);
    EXPECT_EQ(done.load(), 10);
    // Taking event 0 frees the one place the eleventh put needs; a join before this would wait for
    // ever. The loop below then expects 1 to 10 in the order they were sent.
    EXPECT_EQ(worker::EventGet()->EventID, "0");
    sender.join();
    EXPECT_EQ(done.load(), 11);
    for (int i = 1; i < 11; ++i) {
        EXPECT_EQ(worker::EventGet()->EventID, std::to_string(i));
    }
    EXPECT_EQ(queue->Size(), 0u);
}

TEST_F(EventQueueTest, UpdateChoiceAnswersOnceThenRefuses) {
    zevtest::LogCapture logs;
    // The value 7 stands for any answer other than UpdateRetry, and such an answer means "do not
    // retry".
    for (int choice : {worker::UpdateRetry, worker::UpdateContinue, 7}) {
        std::atomic<int> retried{-1};
        // AskQuestion waits for the answer, so it runs on its own thread while the test plays the
        // host.
        std::thread worker([&] {
            Event question;
            question.Command = "UpdateError";
            question.ID = "central";
            question.Name = "中心服务器更新发生错误:timeout";
            question.Module = "UpdateError";
            retried.store(worker::AskQuestion(question) ? 1 : 0);
        });
        std::shared_ptr<Event> got = worker::EventGet();
        ASSERT_TRUE(got->eventChan);
        EXPECT_EQ(got->Name, "中心服务器更新发生错误:timeout");
        got->UpdateChoice(choice);
        // The join makes sure that AskQuestion has returned and closed its answer queue before the
        // second answer is tried.
        worker.join();
        EXPECT_EQ(retried.load(), choice == worker::UpdateRetry ? 1 : 0);
        // The sender closed the answer queue: a second answer returns at once and is logged.
        logs.clear();
        got->UpdateChoice(worker::UpdateRetry);
        EXPECT_TRUE(logs.has(LogLevel::Log, "The chan has closed, do not send again!"));
    }
    // An event without a question logs the same line.
    logs.clear();
    // This event did not go through AskQuestion, so it has no answer queue, and the answer is
    // dropped in the same way as a late one.
    Event launch;
    launch.Command = "LaunchStage";
    launch.UpdateChoice(worker::UpdateRetry);
    EXPECT_TRUE(logs.has(LogLevel::Log, "The chan has closed, do not send again!"));
}

TEST_F(EventQueueTest, SecondAnswerRacingTheFirstNeverBlocks) {
    // Two host threads answer at once; exactly one answer is taken, the other is refused once the
    // worker closed the queue.
    zevtest::LogCapture logs;
    std::thread worker([] {
        Event q;
        q.Command = "UpdateError";
        worker::AskQuestion(q);
    });
    std::shared_ptr<Event> got = worker::EventGet();
    std::thread a([&] { got->UpdateChoice(1); });
    std::thread b([&] { got->UpdateChoice(0); });
    // If the refused answer blocked, one of these joins would not return and the test would hang.
    a.join();
    b.join();
    worker.join();
    // One log line means one refusal, so the other answer was the one taken. Which thread wins is
    // left open.
    EXPECT_EQ(logs.messages(LogLevel::Log).size(), 1u);
}

TEST_F(EventQueueTest, EventGetCopiesAndContextGetIsTheRecordsOwn) {
    Event e;
    e.Command = "FatalError";
    e.ID = "NO_REGISTRY";
    worker::QueueEvent(e);
    std::shared_ptr<Event> got = worker::EventGet();
    // A non-stage event carries the empty context.
    EXPECT_FALSE(got->ContextGet().HasWorker());
    EXPECT_TRUE(got->ContextGet().Params.empty());
    // ContextGet gives access to the context inside the record, so the change is seen by the next
    // call. The sender's e stays unchanged because the queue holds a copy.
    got->ContextGet().Extra = "seen";
    EXPECT_EQ(got->ContextGet().Extra, "seen");
    EXPECT_EQ(e.context.Extra, "");
}

TEST_F(EventQueueTest, RecordingHostAnswersQuestionsByScript) {
    auto host = std::make_shared<zevtest::RecordingHost>();
    host->setQuestionAnswer(
        [](const Event& e) { return e.ID == "central" ? worker::UpdateRetry : worker::UpdateContinue; });
    // Draining must run before AskQuestion, which would otherwise wait here with no one to answer.
    host->startDraining();
    Event central;
    central.Command = "UpdateError";
    central.ID = "central";
    Event repo = central;
    repo.ID = "repo";
    EXPECT_TRUE(worker::AskQuestion(central));
    EXPECT_FALSE(worker::AskQuestion(repo));
    host->stopDraining();
    // Both questions were recorded, the one answered with UpdateContinue too.
    EXPECT_EQ(host->commands(), (std::vector<std::string>{"UpdateError", "UpdateError"}));
}

} // namespace
