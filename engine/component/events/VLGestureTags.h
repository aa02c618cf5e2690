#pragma once
// Tags the event code hangs on the platform's touches and recognisers as associated values: a touch's
// identifier in touch events and the stop-propagation answer given about it (1 stop, 0 no stop), and a
// recogniser's identifier, drawn from one process-wide counter the first time it is asked for. Main thread.

#include <cstdint>
#include <optional>

namespace platform {
class GestureRecognizer;
class Touch;
} // namespace platform

std::optional<int64_t> vl_identifier(const platform::Touch& touch);
void setVl_identifier(platform::Touch& touch, std::optional<int64_t> identifier);
std::optional<int64_t> vl_stopPropagation(const platform::Touch& touch);
void setVl_stopPropagation(platform::Touch& touch, std::optional<int64_t> answer);

// The recogniser's identifier; one without takes the counter's value and the counter goes up by one.
int64_t vl_identifier(platform::GestureRecognizer& recognizer);
// None makes the next request assign a new number.
void setVl_identifier(platform::GestureRecognizer& recognizer, std::optional<int64_t> identifier);
