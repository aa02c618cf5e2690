/*
 * Each method asks the platform anew and keeps nothing between calls; the two that answer a single
 * language share one helper and so the same fallback.
 */
#include "engine/modules/system/VLLocaleModule.h"

#include "platform/foundation/Locale.h"

namespace {

std::string firstLanguage() {
    const std::vector<std::string> languages = platform::Locale::preferredLanguages();
    // `front` on an empty vector is undefined, hence the check.
    return languages.empty() ? std::string() : languages.front();
}

} // namespace

void VLLocaleModule::vl_exports(VLExportTable& table) {
    table.async("getLanguage:", &VLLocaleModule::getLanguage)
        .sync("getLanguageSync", &VLLocaleModule::getLanguageSync)
        .sync("getLanguages", &VLLocaleModule::getLanguages);
}

void VLLocaleModule::getLanguage(VLModuleCallback callback) {
    callback(platform::Value(firstLanguage()), false);
}

std::string VLLocaleModule::getLanguageSync() {
    return firstLanguage();
}

platform::Value VLLocaleModule::getLanguages() {
    std::vector<platform::Value> languages;
    for (const std::string& language : platform::Locale::preferredLanguages()) {
        languages.emplace_back(language);
    }
    // An empty system list gives an empty array here, not an array holding "".
    return platform::Value::array(std::move(languages));
}
