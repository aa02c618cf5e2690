/*
 * Splits locale identifiers with ICU on each request and keeps one process-wide pair of settings
 * behind a mutex. Readers get copies made under the lock, so a later change does not affect a
 * Locale or list already handed out. The current locale and the preferred languages are
 * independent: setting one leaves the other as it was.
 */
#include "platform/foundation/Locale.h"

#include "platform/foundation/Immortal.h"

#include <unicode/locid.h>

#include <mutex>

namespace platform {

namespace {

struct Facts {
    std::mutex mutex;
    std::string current = "en_US";
    std::vector<std::string> preferred = {"en-US"};
};

Facts& facts() {
    static Immortal<Facts> instance;
    return instance.get();
}

} // namespace

Locale::Locale(std::string identifier) : identifier_(std::move(identifier)) {}

std::string Locale::languageCode() const {
    // getLanguage points into the temporary ICU locale; the returned string copies the text before
    // that object is destroyed.
    return icu::Locale(identifier_.c_str()).getLanguage();
}

std::string Locale::scriptCode() const {
    return icu::Locale(identifier_.c_str()).getScript();
}

std::string Locale::regionCode() const {
    return icu::Locale(identifier_.c_str()).getCountry();
}

Locale Locale::current() {
    std::lock_guard lock(facts().mutex);
    return Locale(facts().current);
}

void Locale::setCurrent(const std::string& identifier) {
    std::lock_guard lock(facts().mutex);
    facts().current = identifier;
}

std::vector<std::string> Locale::preferredLanguages() {
    std::lock_guard lock(facts().mutex);
    return facts().preferred;
}

void Locale::setPreferredLanguages(std::vector<std::string> languages) {
    std::lock_guard lock(facts().mutex);
    facts().preferred = std::move(languages);
}

} // namespace platform
