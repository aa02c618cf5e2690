// The host's script-exception handler: every finished exception record of the engine (a page's script
// error, Vue's render errors, a tree cut off for its depth) is handed on with its page's instance id and
// a short text of the error, for the run to fail the page's stage.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/runtime/handler/VLJSExceptionProtocol.h"

namespace zevhost {

class HostExceptions : public VLJSExceptionProtocol {
public:
    // Called on the component thread; an empty instance id for an error of no page. `script` tells an
    // exception of the page's script from the engine's other reports (a page that could not be read, a
    // tree cut off).
    using Report = std::function<void(const std::string& instanceId, const std::string& message, bool script)>;

    explicit HostExceptions(Report report) : report_(std::move(report)) {}
    bool answers(Operation operation) const override { return operation == Operation::OnJSException; }
    void onJSException(const std::shared_ptr<VLJSExceptionInfo>& exception) override;

    // The error of a script exception's text without its stack: "[VL_KEY_EXCEPTION_VLBRIDGE] exception:
    // <error>\n stack:…" gives <error>; none for a text of another form.
    static std::optional<std::string> scriptError(const std::string& exception);

private:
    Report report_;
};

} // namespace zevhost
