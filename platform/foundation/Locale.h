#pragma once
// Locales by identifier ("en_US", "zh_Hans_CN") and the user's preferred languages ("zh-Hans-CN"). The
// current locale and the preferred languages are settable process-wide facts, "en_US" and ["en-US"] until
// set.

#include <string>
#include <vector>

namespace platform {

class Locale {
public:
    explicit Locale(std::string identifier);

    const std::string& identifier() const { return identifier_; }
    // The language ("zh"), script ("Hans") and region ("CN") parts; "" when absent.
    std::string languageCode() const;
    std::string scriptCode() const;
    std::string regionCode() const;

    static Locale current();
    static void setCurrent(const std::string& identifier);
    static std::vector<std::string> preferredLanguages();
    static void setPreferredLanguages(std::vector<std::string> languages);

    bool operator==(const Locale& other) const { return identifier_ == other.identifier_; }

private:
    std::string identifier_;
};

} // namespace platform
