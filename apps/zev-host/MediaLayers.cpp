#include "apps/zev-host/MediaLayers.h"

#include "engine/components/media/VLVideoView.h"
#include "platform/device/VideoPlayer.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

#include <vector>

namespace zevhost {

namespace {

struct Shown {
    std::vector<std::shared_ptr<platform::WebView>> webViews;
    std::vector<std::shared_ptr<platform::VideoPlayer>> players;
};

// The views the window shows: hidden ones, and everything below them, are left out.
void collect(const std::shared_ptr<platform::View>& view, Shown& shown) {
    if (!view || view->isHidden()) {
        return;
    }
    if (auto web = std::dynamic_pointer_cast<platform::WebView>(view)) {
        shown.webViews.push_back(web);
    }
    if (auto video = std::dynamic_pointer_cast<VLVideoView>(view)) {
        const auto& controller = video->playerViewController();
        if (controller && controller->player()) {
            shown.players.push_back(controller->player());
        }
    }
    for (const auto& child : view->subviews()) {
        collect(child, shown);
    }
}

} // namespace

bool MediaLayers::ready(const std::shared_ptr<platform::Window>& window, const Wait& wait) {
    Shown shown;
    collect(window, shown);
    bool settled = true;
    for (const auto& web : shown.webViews) {
        // A view that was given no page has nothing to show; one loading is waited for, then pictured.
        settled = wait([&] { return !web->url() || (!web->isLoading() && web->estimatedProgress() >= 1); }) && settled;
        if (!web->url()) {
            continue;
        }
        auto done = std::make_shared<bool>(false);
        web->updateLayerFromSnapshot([done](bool) { *done = true; });
        settled = wait([&] { return *done; }) && settled;
    }
    for (const auto& player : shown.players) {
        settled = wait([&] { return player->showsCurrentFrame(); }) && settled;
    }
    return settled;
}

} // namespace zevhost
