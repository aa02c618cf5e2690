#pragma once
// The process's font configuration: the base one (the system's, or one a test names) plus the font files
// registered at run time as application fonts. Every change builds a fresh configuration that each
// thread's text layout takes before its next layout, and empties the text measurement cache.

#include "platform/foundation/Error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One face in a font file.
struct FontFace {
    std::string family;
    std::string style;
    std::string postScriptName;
    bool operator==(const FontFace& other) const = default;
};

class FontRegistry {
public:
    // The error domain of registrations and its codes (the numbers the platform's font manager uses).
    static constexpr const char* kErrorDomain = "FontManagerErrorDomain";
    static constexpr int64_t kErrorFileNotFound = 101;
    static constexpr int64_t kErrorInvalidFontData = 104;
    static constexpr int64_t kErrorAlreadyRegistered = 105;
    static constexpr int64_t kErrorNotRegistered = 201;

    struct FacesResult {
        std::vector<FontFace> faces;
        Error error;
    };
    struct RegisterResult {
        // The PostScript names of the faces now available.
        std::vector<std::string> postScriptNames;
        Error error;
    };

    // The faces of a font file, read without registering it. A missing file, or one that is not a font
    // (corrupt, truncated), is an error.
    static FacesResult facesInFile(const std::filesystem::path& file);

    // Makes the file's faces available to every font look-up and layout of the process. Refused, as the
    // platform refuses it, when the file is already registered or when any of its PostScript names is held
    // by a registered file (this one or another); the caller may unregister the other file and retry.
    static RegisterResult registerFile(const std::filesystem::path& file);
    // Takes a registered file's faces away again; an error when the file was not registered.
    static Error unregisterFile(const std::filesystem::path& file);
    // The registered files, in the order they were registered.
    static std::vector<std::filesystem::path> registeredFiles();

    // Replaces the base configuration by the fontconfig file given (a test's own fonts.conf), or by the
    // system's when none; registered files stay registered.
    static Error setBaseConfiguration(const std::optional<std::filesystem::path>& configFile);

    // Grows by one with every change of the configuration.
    static uint64_t generation();
};

} // namespace platform
