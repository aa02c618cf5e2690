/*
 * Keeps a process-wide, mutex-guarded list of requests to open the maps app. Each entry copies the
 * names and coordinates, so renaming an item afterwards does not change what was recorded.
 */
#include "platform/device/MapItem.h"

#include "platform/foundation/Immortal.h"

#include <mutex>

namespace platform {

namespace {

struct MapsState {
    std::mutex mutex;
    std::vector<MapItem::Opening> openings;
};

MapsState& maps() {
    static Immortal<MapsState> state;
    return state.get();
}

} // namespace

std::shared_ptr<MapItem> MapItem::make(LocationCoordinate2D coordinate) {
    return std::make_shared<MapItem>(coordinate);
}

bool MapItem::openMaps(const std::vector<std::shared_ptr<MapItem>>& items, const MapLaunchOptions& options) {
    Opening opening;
    opening.options = options;
    // Null items are skipped; an opening with no places left is still recorded.
    for (const auto& item : items) {
        if (item) {
            opening.items.push_back({item->name(), item->coordinate()});
        }
    }
    std::lock_guard lock(maps().mutex);
    maps().openings.push_back(std::move(opening));
    return true;
}

std::vector<MapItem::Opening> MapItem::openings() {
    std::lock_guard lock(maps().mutex);
    return maps().openings;
}

void MapItem::clearRecords() {
    std::lock_guard lock(maps().mutex);
    maps().openings.clear();
}

} // namespace platform
