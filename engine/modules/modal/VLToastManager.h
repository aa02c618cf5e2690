#pragma once
// The process-wide record of the toast box on screen: one toast at a time, whichever page showed it.
// Main thread only.

#include <memory>

namespace platform {
class View;
}

class VLToastManager {
public:
    static VLToastManager& sharedManager();

    const std::shared_ptr<platform::View>& toastingView() const { return toastingView_; }
    void setToastingView(std::shared_ptr<platform::View> view) { toastingView_ = std::move(view); }

private:
    std::shared_ptr<platform::View> toastingView_;
};
