// One message from the worker to the host, and the process-wide event queue (capacity 10) the host
// drains with EventGet. Events are values; copies share only the answer queue of a question.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "worker/event/AnswerChannel.h"
#include "worker/event/Context.h"

namespace worker {

// Event commands.
namespace command {
inline constexpr std::string_view LaunchStage = "LaunchStage";
inline constexpr std::string_view ReplaceStage = "ReplaceStage";
inline constexpr std::string_view FinishStage = "FinishStage";
inline constexpr std::string_view RestartApp = "RestartApp";
inline constexpr std::string_view Shutdown = "Shutdown";
inline constexpr std::string_view FatalError = "FatalError";
inline constexpr std::string_view Reload = "Reload";
inline constexpr std::string_view RecordEvent = "RecordEvent";
inline constexpr std::string_view UpdateError = "UpdateError";
inline constexpr std::string_view GetChangeList = "GetChangeList";
inline constexpr std::string_view GrayRelease = "GrayRelease";
inline constexpr std::string_view GrayDownloadFinish = "GrayDownloadFinish";
inline constexpr std::string_view GrayDownloadError = "GrayDownloadError";
} // namespace command

// Codes and messages of the worker's own fatal errors.
namespace fatal {
inline constexpr std::string_view NoRegistryCode = "NO_REGISTRY";
inline constexpr std::string_view NoRegistryMessage = "注册表文件未找到，应用可能已损坏";
inline constexpr std::string_view NoCentralUrlCode = "No centralUrl found in registry. Check your registry.dat.";
inline constexpr std::string_view NoCentralUrlMessage = "找不到中心服务器地址，请检查注册表！";
inline constexpr std::string_view NoStartupChainCode = "NO_STARTUP_CHAIN";
inline constexpr std::string_view NoStartupChainMessage = "无法找到启动链，应用可能已损坏";
} // namespace fatal

// Answers to an UpdateError question.
inline constexpr int UpdateRetry = 1;
inline constexpr int UpdateContinue = 0;

class Event {
public:
    std::string Command;
    std::string ID;
    std::string Name;
    std::string Module;
    std::string Path;
    // Never filled by the worker.
    std::map<std::string, std::string> CustomMetric;
    // The stage entry's free text and parameters, copied into the context.
    std::string extra;
    std::map<std::string, std::string> params;
    // The stage context, handed to the host through ContextGet.
    Context context;
    // On an auth stage, the expression that must hold to pass it.
    std::string authCheck;
    std::string EventID;
    std::string EventData;
    std::string Tag;
    bool IsStageDelete = false;
    // The answer queue of a question event; none otherwise.
    std::shared_ptr<AnswerChannel> eventChan;

    // The event's context itself: changes through it are seen by later readers of this record.
    Context& ContextGet() { return context; }
    // The host's answer to a question; a second answer, or one to an event without a question, is
    // logged and changes nothing.
    void UpdateChoice(int choice);
    // The worker's side of a question: waits for one answer, closes the answer queue, and tells
    // whether the answer was UpdateRetry.
    bool isRetry();
};

// Waits until an event is queued and returns a new record holding a copy of it.
std::shared_ptr<Event> EventGet();

// Puts a copy of event on the queue, waiting while 10 events are unread.
void QueueEvent(const Event& event);

// Sends a question: gives event a new answer queue, queues it and waits for the host's answer;
// true when the host answered UpdateRetry.
bool AskQuestion(Event event);

} // namespace worker
