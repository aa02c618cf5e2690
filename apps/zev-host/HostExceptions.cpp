/*
 * Passes an exception record to the report callback, with the bare error when the text has the
 * script form and the whole text otherwise.
 */
#include "apps/zev-host/HostExceptions.h"

#include "engine/runtime/monitor/VLJSExceptionInfo.h"

namespace zevhost {

void HostExceptions::onJSException(const std::shared_ptr<VLJSExceptionInfo>& exception) {
    if (exception && report_) {
        const std::string text = exception->exception();
        std::optional<std::string> error = scriptError(text);
        report_(exception->instanceId(), error.value_or(text), error.has_value());
    }
}

std::optional<std::string> HostExceptions::scriptError(const std::string& exception) {
    static constexpr std::string_view kLead = "[VL_KEY_EXCEPTION_VLBRIDGE] exception: ";
    static constexpr std::string_view kStack = "\n stack:";
    size_t start = exception.find(kLead);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    // Moves past the lead to the error; without a stack marker after it the rest of the text is
    // the error, so a lead followed by "boom" gives "boom".
    start += kLead.size();
    size_t end = exception.find(kStack, start);
    return exception.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace zevhost
