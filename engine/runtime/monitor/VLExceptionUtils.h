#pragma once
// Reporting exceptions of pages: the event is logged on the caller's thread; on the component thread a
// repeat of the same message for the same page is dropped, the report is enriched from the page's records
// (page name, stages, template, container) and one VLJSExceptionInfo goes to the host's exception handler
// and to the analyzer centre.

#include "platform/foundation/Value.h"

#include <cstddef>
#include <memory>
#include <string>

class VLJSExceptionInfo;
class VLSDKInstance;

class VLExceptionUtils {
public:
    // Messages are compared by their first 200 UTF-16 units; templates are reported by their first 300.
    static constexpr size_t kHistoryMessageLength = 200;
    static constexpr size_t kTemplateLength = 300;

    // Builds, filters and reports one record. A blank id reports under "InstanceIdDefalut".
    static void commitCriticalExceptionRT(const std::string& instanceId, const std::string& errCode,
                                          const std::string& function, const std::string& exception,
                                          const platform::Value& extParams);
    // Hands a finished record, on the component thread, to the handler's onJSException and, while the
    // analyzer centre is on, to transErrorInfo.
    static void commitCriticalExceptionRT(const std::shared_ptr<VLJSExceptionInfo>& exception);
    // Forgets, on the component thread, the messages reported for the id.
    static void removeExceptionHistory(const std::string& instanceId);
    // "-> key:time" over the page's APM stages; "" for none or with the APM switch off,
    // "emptyStageRecord" for no stages.
    static std::string convertInstanceStageToStr(const std::shared_ptr<VLSDKInstance>& instance);

    // The longest start of the UTF-8 text that holds at most `units` UTF-16 units without splitting a
    // surrogate pair.
    static std::string prefixOfUTF16Units(const std::string& text, size_t units);

    // Empties the history (waits for the component thread).
    static void resetForTesting();
};
