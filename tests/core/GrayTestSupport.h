#pragma once
// What the gray-release tests look for on screen: the alert a prompt presents over the stage root, and
// the progress card laid over the key window while a download runs.

#include "core/gray/ZEVGrayFileDownLoadView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <memory>

namespace zevcoretest {

// The alert presented over the root, or null when none (or another page) is presented.
inline std::shared_ptr<platform::AlertController> presentedAlert(const platform::ViewController& root) {
    return std::dynamic_pointer_cast<platform::AlertController>(root.presentedViewController());
}

// The progress card among the window's subviews, or null when it is not up.
inline std::shared_ptr<ZEVGrayFileDownLoadView> progressCard(const platform::Window& window) {
    for (const auto& view : window.subviews()) {
        if (auto card = std::dynamic_pointer_cast<ZEVGrayFileDownLoadView>(view)) {
            return card;
        }
    }
    return nullptr;
}

} // namespace zevcoretest
