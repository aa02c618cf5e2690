#pragma once
// Pressing a bar-button item by its title, as a user would tap it: the first item with the title on a
// toolbar, or among the items a navigation bar shows, under `view` (the view itself included; neither the
// bar nor any view above it hidden) is pressed, which runs its action when it is enabled. False when no
// such item is shown, or it is disabled.

#include <memory>
#include <string>

namespace platform {

class View;

bool pressBarButtonItem(const std::shared_ptr<View>& view, const std::string& title);

} // namespace platform
