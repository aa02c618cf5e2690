// Local calendar time of a moment, for the worker's date texts (log file names, retention, the
// rules' date function). The zone is the process's local zone unless a fixed offset is given, so
// tests can pin it without touching the process environment.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "worker/base/Clock.h"

namespace worker {

class LocalTime {
public:
    // The process's local zone.
    LocalTime() = default;
    // A zone at a fixed offset east of UTC.
    static LocalTime FixedOffset(std::chrono::seconds offset);

    // Calendar fields of t in this zone.
    std::tm at(Clock::TimePoint t) const;
    // "20240501": the date of t, the form of log file names.
    std::string dateStamp(Clock::TimePoint t) const;
    // "2024-05-01 13:02:03": the form of the rules' date function, which compares correctly as text.
    std::string dateTime(Clock::TimePoint t) const;
    // The moment at which this zone's clock shows the calendar fields (year, month, day, hour,
    // minute, second; the rest is ignored); nothing when the fields name no time.
    std::optional<Clock::TimePoint> moment(const std::tm& fields) const;

private:
    std::optional<std::chrono::seconds> offset_;
};

} // namespace worker
