/*
 * Keeps each tag on the touch or recogniser itself, with both setter families going through one
 * helper. Reading a touch's tag changes nothing and may give none, whereas reading a recogniser's
 * identifier assigns one if it is absent.
 */
#include "engine/component/events/VLGestureTags.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Touch.h"

namespace {

constexpr const char* kIdentifierKey = "vl_identifier";
constexpr const char* kStopPropagationKey = "vl_stopPropagation";

// Used on the main thread only, like the recognisers it numbers.
int64_t gGestureCounter = 0;

// None removes the entry instead of storing a placeholder, because 0 is a real value for both
// tags.
void store(platform::AssociatedValues& object, const char* key, std::optional<int64_t> value) {
    if (value) {
        object.setAssociatedValue(key, *value);
    } else {
        object.removeAssociatedValue(key);
    }
}

} // namespace

std::optional<int64_t> vl_identifier(const platform::Touch& touch) {
    return touch.associated<int64_t>(kIdentifierKey);
}

void setVl_identifier(platform::Touch& touch, std::optional<int64_t> identifier) {
    store(touch, kIdentifierKey, identifier);
}

std::optional<int64_t> vl_stopPropagation(const platform::Touch& touch) {
    return touch.associated<int64_t>(kStopPropagationKey);
}

void setVl_stopPropagation(platform::Touch& touch, std::optional<int64_t> answer) {
    store(touch, kStopPropagationKey, answer);
}

int64_t vl_identifier(platform::GestureRecognizer& recognizer) {
    // This tests presence, not value, so a stored 0 is kept. The first two recognisers numbered
    // here get 0 and 1; clearing the first makes its next read return 2.
    if (auto existing = recognizer.associated<int64_t>(kIdentifierKey)) {
        return *existing;
    }
    const int64_t assigned = gGestureCounter++;
    recognizer.setAssociatedValue(kIdentifierKey, assigned);
    return assigned;
}

void setVl_identifier(platform::GestureRecognizer& recognizer, std::optional<int64_t> identifier) {
    store(recognizer, kIdentifierKey, identifier);
}
