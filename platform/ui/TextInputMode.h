#pragma once
// The keyboard's current input mode: its primary language ("en-US" unless set; "zh-Hans" for a Chinese
// pinyin keyboard, whose typing goes through marked text). Read from any thread.

#include <string>

namespace platform {

class TextInputMode {
public:
    static constexpr const char* kDefaultPrimaryLanguage = "en-US";

    static TextInputMode current();
    // The language of the mode that current() answers from now on.
    static void setCurrentPrimaryLanguage(std::string language);

    const std::string& primaryLanguage() const { return primaryLanguage_; }

private:
    explicit TextInputMode(std::string language) : primaryLanguage_(std::move(language)) {}

    std::string primaryLanguage_;
};

} // namespace platform
