#pragma once
// Dates to text and back on ICU patterns ("yyyy-MM-dd", "HH:mm", "yyyyMMddHHmmssSSS",
// "yyyy-MM-dd HH:mm:ss"), in a settable time zone and locale. Parsing is strict: text that does not match
// the whole pattern makes none. Dates are seconds since 1970; "now" is read from platform::Clock. One
// formatter may be used from several threads.

#include "platform/foundation/Locale.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class DateFormatter {
public:
    // In the default time zone and the current locale.
    DateFormatter();
    explicit DateFormatter(std::string pattern);
    ~DateFormatter();

    void setDateFormat(std::string pattern);
    std::string dateFormat() const;
    // An IANA zone ("Asia/Shanghai", "UTC") or an offset ("GMT+08:00"); false, and no change, when ICU does
    // not know it.
    bool setTimeZone(const std::string& identifier);
    std::string timeZone() const;
    void setLocale(const Locale& locale);

    std::string stringFromDate(double secondsSince1970) const;
    std::optional<double> dateFromString(std::string_view text) const;
    // The clock's current wall time in this formatter's form.
    std::string stringFromNow() const;

    // The zone new formatters start in: the host's zone until set.
    static std::string defaultTimeZone();
    static bool setDefaultTimeZone(const std::string& identifier);

private:
    struct Format;          // the ICU formatter
    Format& format() const; // with the mutex held

    mutable std::mutex mutex_;
    std::string pattern_;
    std::string zone_;
    std::string locale_;
    mutable std::unique_ptr<Format> format_;
};

} // namespace platform
