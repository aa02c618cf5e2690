/*
 * Turns loosely typed page values into coordinates, colours and plain lookups, and geocoding
 * results back into page dictionaries. The functions share no state. The two lookups fold absent,
 * null and wrongly typed input into one nil, which lets callers test a single condition. Pages
 * write longitude first, while the coordinate type names its fields, so the order is translated in
 * CLLocationCoordinate2D and positionOf.
 */
#include "modules/map/VLMapConvert.h"

#include "engine/component/convert/VLConvert.h"

namespace VLMapConvert {

using platform::Value;

namespace {

double numberOf(const Value& value) {
    return value && !value.isNull() ? value.doubleValue() : 0;
}

// A missing text leaves its key out rather than storing null; the target must already be a
// dictionary.
void putText(Value& into, const char* key, const std::optional<std::string>& text) {
    if (text) {
        into.asDictionary()->setObject(Value(*text), key);
    }
}

Value geoPoint(const std::optional<platform::GeoPoint>& point) {
    // An unknown point becomes {}, so the location key is still present in its parent.
    if (!point) {
        return Value::dictionary();
    }
    return Value::dictionary({{"latitude", point->latitude}, {"longitude", point->longitude}});
}

} // namespace

platform::LocationCoordinate2D CLLocationCoordinate2D(const Value& list) {
    platform::LocationCoordinate2D coordinate;
    // [114.3, 30.5] gives latitude 30.5 and longitude 114.3; [114.3] alone gives latitude 0.
    coordinate.latitude = numberOf(vlmap_safeObjectForKey(list, 1));
    coordinate.longitude = numberOf(vlmap_safeObjectForKey(list, 0));
    return coordinate;
}

bool isValidatedArray(const Value& value) {
    // Just the length is tested, which lets one check serve a position and a path: a path with one
    // point fails, and the entries themselves aren't looked at.
    return value.isArray() && value.count() >= 2;
}

bool isLineDash(const Value& strokeStyle) {
    return strokeStyle && !strokeStyle.isNull() && strokeStyle.stringValue() == "dashed";
}

std::optional<platform::Color> UIColor(const Value& color, const Value& opacity) {
    if (!color || color.isNull()) {
        return std::nullopt;
    }
    std::optional<platform::Color> parsed = VLConvert::UIColor(color);
    if (!parsed) {
        return std::nullopt;
    }
    // Without an opacity the colour comes out fully transparent, not opaque.
    double alpha = 0;
    if (opacity.isString()) {
        alpha = VLConvert::CGFloat(opacity);
    } else if (opacity && !opacity.isNull()) {
        // A number passes through float, so 0.6 becomes about 0.60000002.
        alpha = static_cast<float>(opacity.doubleValue());
    }
    return parsed->withAlphaComponent(alpha);
}

Value NSArray(const Value& value) {
    return value;
}

Value vlmap_safeObjectForKey(const Value& dictionary, std::string_view key) {
    if (!dictionary.isDictionary()) {
        return Value();
    }
    Value found = dictionary[key];
    return found.isNull() ? Value() : found;
}

Value vlmap_safeObjectForKey(const Value& list, size_t index) {
    // The index is compared with the count first, so a short list yields nil instead of an
    // out-of-range read.
    if (!list.isArray() || index >= list.count()) {
        return Value();
    }
    Value found = list[index];
    return found.isNull() ? Value() : found;
}

Value positionOf(platform::LocationCoordinate2D coordinate) {
    return Value::array({coordinate.longitude, coordinate.latitude});
}

Value convertAddressComponent(const std::optional<platform::AddressComponent>& component) {
    Value out = Value::dictionary();
    if (!component) {
        return out;
    }
    putText(out, "country", component->country);
    putText(out, "countryCode", component->countryCode);
    putText(out, "province", component->province);
    putText(out, "city", component->city);
    putText(out, "citycode", component->citycode);
    putText(out, "district", component->district);
    putText(out, "adcode", component->adcode);
    putText(out, "township", component->township);
    putText(out, "towncode", component->towncode);
    putText(out, "neighborhood", component->neighborhood);
    putText(out, "building", component->building);

    Value street = Value::dictionary();
    // Without a street number the key still gets {}, as the empty street is stored below either
    // way.
    if (const auto& number = component->streetNumber) {
        putText(street, "street", number->street);
        putText(street, "number", number->number);
        street.asDictionary()->setObject(geoPoint(number->location), "location");
        street.asDictionary()->setObject(Value(static_cast<long long>(number->distance)), "distance");
        putText(street, "direction", number->direction);
    }
    out.asDictionary()->setObject(street, "streetNumber");

    Value areas = Value::array();
    for (const platform::BusinessArea& area : component->businessAreas) {
        Value entry = Value::dictionary();
        putText(entry, "name", area.name);
        entry.asDictionary()->setObject(geoPoint(area.location), "location");
        areas.asArray()->addObject(entry);
    }
    out.asDictionary()->setObject(areas, "businessAreas");
    return out;
}

} // namespace VLMapConvert
