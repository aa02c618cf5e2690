/*
 * Converts between moments and calendar fields, either in the process's zone or, when offset_ is
 * set, at a fixed offset. The fixed case shifts the seconds and uses the UTC functions, so the
 * process's zone plays no part; moment() takes off the shift that at() adds.
 */
#include "worker/localtime/LocalTime.h"

#include <cerrno>
#include <cstdio>

namespace worker {

LocalTime LocalTime::FixedOffset(std::chrono::seconds offset) {
    LocalTime zone;
    zone.offset_ = offset;
    return zone;
}

std::tm LocalTime::at(Clock::TimePoint t) const {
    using namespace std::chrono;
    // floor rounds towards the past, so half a second before 1970 counts as second -1, not 0.
    auto secs = floor<seconds>(t).time_since_epoch().count();
    std::tm tm{};
    if (offset_) {
        std::time_t shifted = static_cast<std::time_t>(secs + offset_->count());
        gmtime_r(&shifted, &tm);
    } else {
        std::time_t s = static_cast<std::time_t>(secs);
        localtime_r(&s, &tm);
    }
    return tm;
}

std::string LocalTime::dateStamp(Clock::TimePoint t) const {
    std::tm tm = at(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string LocalTime::dateTime(Clock::TimePoint t) const {
    std::tm tm = at(t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::optional<Clock::TimePoint> LocalTime::moment(const std::tm& fields) const {
    // Copies only the six fields used, so leftovers in the caller's struct have no effect.
    std::tm tm{};
    tm.tm_year = fields.tm_year;
    tm.tm_mon = fields.tm_mon;
    tm.tm_mday = fields.tm_mday;
    tm.tm_hour = fields.tm_hour;
    tm.tm_min = fields.tm_min;
    tm.tm_sec = fields.tm_sec;
    std::time_t secs;
    errno = 0;
    if (offset_) {
        secs = timegm(&tm);
    } else {
        // The zone decides whether summer time applies at that moment.
        tm.tm_isdst = -1;
        secs = std::mktime(&tm);
    }
    // -1 is also the true result for the last second of 1969, so errno, cleared above, decides.
    // Test before the offset is subtracted.
    if (secs == static_cast<std::time_t>(-1) && errno != 0) {
        return std::nullopt;
    }
    if (offset_) {
        secs -= static_cast<std::time_t>(offset_->count());
    }
    return Clock::TimePoint(std::chrono::seconds(secs));
}

} // namespace worker
