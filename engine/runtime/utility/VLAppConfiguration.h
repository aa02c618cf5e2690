#pragma once
// Facts about the host application and the loaded framework script: name, version, app group, an extra
// user-agent text, the framework's version and size, and the extra URL-protocol classes the URL-session
// resource handlers add. Name and version fall back to the main bundle's information while unset. Any
// thread may read while another writes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class VLAppConfiguration {
public:
    static VLAppConfiguration& sharedConfiguration();

    static std::optional<std::string> appGroup();
    static void setAppGroup(std::optional<std::string> group);
    // The set name, else the main bundle's "CFBundleDisplayName".
    static std::optional<std::string> appName();
    static void setAppName(std::optional<std::string> name);
    // The set version, else the main bundle's "CFBundleShortVersionString".
    static std::optional<std::string> appVersion();
    static void setAppVersion(std::optional<std::string> version);
    static std::optional<std::string> externalUserAgent();
    static void setExternalUserAgent(std::optional<std::string> userAgent);
    // "" until the framework script reports its version.
    static std::string JSFrameworkVersion();
    static void setJSFrameworkVersion(std::optional<std::string> version);
    static uint64_t JSFrameworkLibSize();
    static void setJSFrameworkLibSize(uint64_t size);
    // Names of URL-protocol classes.
    static std::vector<std::string> customizeProtocolClasses();
    static void setCustomizeProtocolClasses(std::vector<std::string> classes);

    static void resetForTesting();
};
