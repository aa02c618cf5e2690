/*
 * Tracks the child views added to an annotation view through weak references, so that they can be
 * listed and taken off before reuse.
 */
#include "modules/map/VLMapInfoWindow.h"

std::shared_ptr<VLMapInfoWindow> VLMapInfoWindow::make(std::shared_ptr<platform::MapAnnotation> annotation,
                                                       std::string reuseIdentifier) {
    return std::make_shared<VLMapInfoWindow>(std::move(annotation), std::move(reuseIdentifier));
}

void VLMapInfoWindow::addCustomInfoWindow(const std::shared_ptr<platform::View>& view) {
    if (!view) {
        return;
    }
    addSubview(view);
    // Drops expired entries and an earlier entry for the same view, so a view added twice is
    // listed once, at the end.
    std::erase_if(custom_, [&](const std::weak_ptr<platform::View>& held) {
        auto kept = held.lock();
        return !kept || kept == view;
    });
    custom_.push_back(view);
}

std::vector<std::shared_ptr<platform::View>> VLMapInfoWindow::customInfoWindows() const {
    std::vector<std::shared_ptr<platform::View>> views;
    for (const auto& held : custom_) {
        // A view since moved to another parent is skipped, so reuse doesn't pull it out of its new
        // place.
        if (auto view = held.lock(); view && view->superview().get() == this) {
            views.push_back(view);
        }
    }
    return views;
}

void VLMapInfoWindow::prepareForReuse() {
    // What another info window showed here does not belong to the next one.
    for (const auto& view : customInfoWindows()) {
        view->removeFromSuperview();
    }
    custom_.clear();
}
