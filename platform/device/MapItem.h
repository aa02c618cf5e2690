#pragma once
// A place handed to the system maps app: a coordinate and a name. Opening the maps app with places and
// launch options is recorded (nothing is opened) and reported as done. Any thread.

#include "platform/device/Location.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct MapLaunchOptions {
    enum class DirectionsMode { Driving, Walking, Transit };
    std::optional<DirectionsMode> directionsMode;
    // 0 the standard map, 1 satellite, 2 hybrid.
    std::optional<int> mapType;
    std::optional<bool> showsTraffic;
};

class MapItem {
public:
    // One opening of the maps app: the places (name and coordinate, as they were) and the options.
    struct Opening {
        struct Place {
            std::string name;
            LocationCoordinate2D coordinate;
        };
        std::vector<Place> items;
        MapLaunchOptions options;
    };

    static std::shared_ptr<MapItem> make(LocationCoordinate2D coordinate);
    explicit MapItem(LocationCoordinate2D coordinate) : coordinate_(coordinate) {}

    LocationCoordinate2D coordinate() const { return coordinate_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // Records the opening; true (the maps app is always there).
    static bool openMaps(const std::vector<std::shared_ptr<MapItem>>& items, const MapLaunchOptions& options);
    static std::vector<Opening> openings();
    static void clearRecords();

private:
    LocationCoordinate2D coordinate_;
    std::string name_;
};

} // namespace platform
