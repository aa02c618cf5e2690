// Resolution of page-relative URL texts: platform::URL against uriparser called directly, in alternated
// rounds, as medians. Prints url_resolve_vs_uriparser: (uriparser's time / URL's time; above 1 is faster).

#include "platform/foundation/URL.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#if ZEV_URLSESSION_BENCH
// Times two ways of turning the same 10,000 relative references into absolute text. The references
// are built once and the base is parsed once for each side, so the rounds measure only parsing,
// resolving and writing out. Both sides add their result lengths to one sum. With
// ZEV_URLSESSION_BENCH set, main() runs the session benchmark first but holds its ratio back, so
// that the two ratios end the output together.
double urlSessionVsCurlRpsRatio();
#endif

namespace {

constexpr const char* kBase = "https://cdn.example.com/app/pages/index/index.html?from=home#top";
constexpr int kTexts = 10000;
constexpr int kRounds = 31;

// The index picks the shape and fills its number: 12 gives shape 2, "/static/css/app12.css". No
// two texts are equal, so a cache of whole results would gain nothing within a round.
std::vector<std::string> pageRelativeTexts() {
    const char* shapes[] = {"../img/icon%d.png",       "./js/chunk-%d.js?v=3",       "/static/css/app%d.css",
                            "sub/dir/page%d.html#s",   "//img.example.com/p/%d.jpg", "?page=%d",
                            "../../vendor/lib%d.js",   "fonts/iconfont%d.woff2",     "#section-%d",
                            "data/list.json?id=%d&x=1"};
    std::vector<std::string> texts;
    texts.reserve(kTexts);
    char buffer[128];
    for (int i = 0; i < kTexts; ++i) {
        std::snprintf(buffer, sizeof buffer, shapes[i % 10], i);
        texts.emplace_back(buffer);
    }
    return texts;
}

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Printed, so that the compiler cannot drop the work it sums.
size_t sink = 0;

double roundWithURL(const platform::URL& base, const std::vector<std::string>& texts) {
    auto start = std::chrono::steady_clock::now();
    for (const auto& text : texts) {
        auto url = platform::URL::make(text, base);
        // Asking for the absolute string puts the writing out of the text into the measure, as on
        // the uriparser side.
        sink += url ? url->absoluteString().size() : 0;
    }
    return seconds(start);
}

double roundWithUriparser(const UriUriA& base, const std::vector<std::string>& texts) {
    auto start = std::chrono::steady_clock::now();
    for (const auto& text : texts) {
        UriUriA relative, resolved;
        const char* error = nullptr;
        if (uriParseSingleUriExA(&relative, text.data(), text.data() + text.size(), &error) != URI_SUCCESS) {
            continue;
        }
        // uriparser's text ranges point into the strings it parsed, so the text and the base must
        // outlive the resolved URI.
        if (uriAddBaseUriA(&resolved, &relative, &base) == URI_SUCCESS) {
            int chars = 0;
            uriToStringCharsRequiredA(&resolved, &chars);
            // The required count leaves out the terminator: 40 characters need a buffer of 41, cut
            // back to 40 after the write.
            std::string out(static_cast<size_t>(chars) + 1, '\0');
            uriToStringA(out.data(), &resolved, chars + 1, nullptr);
            out.resize(static_cast<size_t>(chars));
            sink += out.size();
            uriFreeUriMembersA(&resolved);
        }
        uriFreeUriMembersA(&relative);
    }
    return seconds(start);
}

// With 31 rounds index 15 is the middle, with 15 values on either side.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double urlResolveVsUriparser() {
    auto texts = pageRelativeTexts();
    auto base = platform::URL::make(kBase);
    UriUriA parsedBase;
    const char* error = nullptr;
    // A named string, because parsedBase points into it through every round.
    std::string baseText = kBase;
    if (!base ||
        uriParseSingleUriExA(&parsedBase, baseText.data(), baseText.data() + baseText.size(), &error) != URI_SUCCESS) {
        std::fprintf(stderr, "the base URL does not parse\n");
        return 0;
    }
    std::vector<double> withURL, withUriparser;
    for (int round = 0; round < kRounds; ++round) {
        withURL.push_back(roundWithURL(*base, texts));
        withUriparser.push_back(roundWithUriparser(parsedBase, texts));
    }
    uriFreeUriMembersA(&parsedBase);
    double url = median(withURL);
    double direct = median(withUriparser);
    std::printf("url_resolve_texts: %d (checksum %zu)\n", kTexts, sink);
    std::printf("url_resolve_url_ms: %.3f\n", url * 1000);
    std::printf("url_resolve_uriparser_ms: %.3f\n", direct * 1000);
    // Time over time, so 12 ms for uriparser against 8 ms for URL gives 1.5.
    return url > 0 ? direct / url : 0;
}

} // namespace

int main() {
#if ZEV_URLSESSION_BENCH
    double session = urlSessionVsCurlRpsRatio();
#endif
    double resolve = urlResolveVsUriparser();
#if ZEV_URLSESSION_BENCH
    std::printf("urlsession_vs_curl_rps_ratio: %.3f\n", session);
#endif
    std::printf("url_resolve_vs_uriparser: %.3f\n", resolve);
    return 0;
}
