// The clock offset to the server: the time-sync endpoint answers its Unix seconds in decimal.
#include <charconv>
#include <string_view>
#include <system_error>

#include "worker/base/Format.h"
#include "worker/central/Central.h"
#include "worker/http/Downloads.h"
#include "worker/log/Log.h"
#include "worker/runtime/Runtime.h"

namespace worker {
namespace {

// A decimal signed 64-bit number and nothing else: no blanks, no line feed.
Result<std::int64_t> parseSeconds(std::string_view text) {
    std::string_view digits = text;
    // from_chars takes a leading minus but no plus, so one plus is stripped here. The inner test
    // keeps "+-5" from then being read as -5.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') {
            return {0, Errorf("parsing %q: invalid syntax", text)};
        }
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Syntax is judged before range: "12x" stops at the x and a lone "+" leaves no digits, so both
    // are invalid, while a run of twenty nines is read to its end and reported as out of range
    // below.
    if (digits.empty() || end != digits.data() + digits.size() || ec == std::errc::invalid_argument) {
        return {0, Errorf("parsing %q: invalid syntax", text)};
    }
    if (ec == std::errc::result_out_of_range) {
        return {0, Errorf("parsing %q: value out of range", text)};
    }
    return {value, {}};
}

} // namespace

void Central::syncTime(const std::string& url) {
    SW_TRACE("TIMESYNC: Time sync started with " + url);
    Result<Bytes> answer = httpGet(url);
    Result<std::int64_t> server =
        answer.ok() ? parseSeconds(AsText(answer.value)) : Result<std::int64_t>{0, answer.err};
    if (!server.ok()) {
        SW_ERROR("TIMESYNC ERROR: Failed " + server.err.Message());
        return;
    }
    // Positive when the server is ahead: server 1000 and local 990 give 10. A failed download or
    // parse has already returned, so it sets no new offset.
    std::int64_t diff = server.value - Runtime::Get().clock()->UnixSeconds();
    owner_->setTimediff(diff);
    SW_TRACE("TIMESYNC: Time diff is " + std::to_string(diff));
}

} // namespace worker
