// Pairs the core side the script side calls with the script side the core would call. The bridge owns
// both and destroys the script side first; no script side is attached in this system.
#pragma once

#include <memory>

#include "engine/core/bridge/CoreSideInScript.h"
#include "engine/core/bridge/ScriptSide.h"

namespace VellCore {

class ScriptBridge {
public:
    ScriptBridge(std::unique_ptr<CoreSideInScript> coreSide, std::unique_ptr<ScriptSide> scriptSide)
        : coreSide_(std::move(coreSide)), scriptSide_(std::move(scriptSide)) {
        if (coreSide_) {
            coreSide_->set_bridge(this);
        }
    }

    CoreSideInScript* coreSide() const { return coreSide_.get(); }
    ScriptSide* scriptSide() const { return scriptSide_.get(); }

private:
    std::unique_ptr<CoreSideInScript> coreSide_;
    std::unique_ptr<ScriptSide> scriptSide_;
};

} // namespace VellCore
