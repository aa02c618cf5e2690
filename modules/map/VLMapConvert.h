#pragma once
// The value conversions every part of the map plug-in shares: page positions (lists [longitude,
// latitude]) to coordinates, the validity test of such lists, the dash style, a colour with an opacity
// of its own, null-safe lookups in dictionaries and lists, and the address component of a reverse
// geocode as the nested dictionary pages receive. Any thread.

#include "platform/device/Location.h"
#include "platform/device/ReGeocodeSearch.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Color.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace VLMapConvert {

// Latitude from element 1 and longitude from element 0, each read as a double; a missing or null
// element (or a value that is no list) counts as 0.
platform::LocationCoordinate2D CLLocationCoordinate2D(const platform::Value& list);
// True for a list of at least two entries; false for anything else, nil included.
bool isValidatedArray(const platform::Value& value);
// True when the stroke style, as text, is "dashed".
bool isLineDash(const platform::Value& strokeStyle);
// None for a nil or null colour; else the colour's components with the opacity as alpha: a text opacity
// read as a length ("0.6", "0.6px"), any other read as a single-precision number, a missing one as 0.
std::optional<platform::Color> UIColor(const platform::Value& color, const platform::Value& opacity);
// The value itself.
platform::Value NSArray(const platform::Value& value);
// The value under the key, or nil when it is absent, null, or the value is no dictionary.
platform::Value vlmap_safeObjectForKey(const platform::Value& dictionary, std::string_view key);
// The element at the index, or nil past the end, for a null element, or when the value is no list.
platform::Value vlmap_safeObjectForKey(const platform::Value& list, size_t index);
// [longitude, latitude] of a coordinate, the order pages use.
platform::Value positionOf(platform::LocationCoordinate2D coordinate);
// The address component field by field: texts as they are, numbers unchanged, nested records as such
// dictionaries ({} when missing), lists as lists ([] when empty); a missing text is left out.
platform::Value convertAddressComponent(const std::optional<platform::AddressComponent>& component);

} // namespace VLMapConvert
