/*
 * Keeps one fontconfig configuration for the process and hands it to the threads that look up or
 * lay out fonts. Registering a file, unregistering one and replacing the base each build a
 * complete new configuration under the state's mutex and swap it in only when the build succeeded,
 * so a refused change leaves the file list and generation as they were. A swap raises the
 * generation number. Threads compare that number with the one they last applied and, when it
 * differs, point their own Pango font map at the current configuration.
 */
#include "platform/graphics/FontRegistry.h"

#include "platform/foundation/Immortal.h"
#include "platform/graphics/internal/FontConfiguration.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>

#include <cairo.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

namespace platform {
namespace {

// Everything the registry changes, under one lock. `current` is never changed in place: a change builds a
// new configuration and swaps the pointer, so readers holding a reference keep a consistent one.
struct State {
    std::mutex mutex;
    std::optional<std::filesystem::path> baseFile;
    std::vector<std::filesystem::path> files;
    // Runs parallel to files: entry i belongs to files[i], so both are extended and erased
    // together under the lock.
    std::vector<std::vector<std::string>> fileNames; // PostScript names, by file
    // Holds one reference of its own; null until the first reader or the first successful change
    // builds it.
    FcConfig* current = nullptr;
    // Starts at 1 while a ThreadContext starts at 0, so a thread's first call finds a difference
    // and applies the configuration. Atomic so that it can be read without the mutex.
    std::atomic<uint64_t> generation{1};
};

State& state() {
    static Immortal<State> instance;
    return instance.get();
}

Error registryError(int64_t code, const std::string& message, const std::filesystem::path& file) {
    return Error::withDescription(FontRegistry::kErrorDomain, code, message + ": " + file.string());
}

// The configuration for a base and the registered files; null when the base cannot be loaded.
FcConfig* buildConfiguration(const std::optional<std::filesystem::path>& baseFile,
                             const std::vector<std::filesystem::path>& files) {
    FcConfig* config = nullptr;
    if (baseFile) {
        config = FcConfigCreate();
        if (!config) {
            return nullptr;
        }
        // A configuration from FcConfigCreate holds no fonts; parsing only records the
        // directories, and FcConfigBuildFonts then scans them. With FcTrue a missing file counts
        // as a failure.
        if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(baseFile->c_str()), FcTrue) ||
            !FcConfigBuildFonts(config)) {
            FcConfigDestroy(config);
            return nullptr;
        }
    } else {
        config = FcInitLoadConfigAndFonts();
        if (!config) {
            return nullptr;
        }
    }
    for (const auto& file : files) {
        // The result is not examined: a file that can no longer be added is left out and the rest
        // of the configuration is still built.
        FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
    }
    return config;
}

// Installs a configuration built under the lock; the old one lives on in the threads still using it.
void install(State& s, FcConfig* config) {
    if (s.current) {
        FcConfigDestroy(s.current);
    }
    s.current = config;
    // Raised after the pointer is set, so a thread that sees the new number and then takes the
    // lock finds this configuration or a later one.
    s.generation.fetch_add(1);
}

void ensureCurrent(State& s) {
    // Building on first use leaves the generation alone, since no earlier configuration is
    // replaced. If the build fails the pointer stays null and the next reader tries again.
    if (!s.current) {
        s.current = buildConfiguration(s.baseFile, s.files);
    }
}

std::string patternString(FcPattern* pattern, const char* object) {
    FcChar8* value = nullptr;
    // The string belongs to the pattern, so it is copied out before the caller destroys the font
    // set.
    if (FcPatternGetString(pattern, object, 0, &value) == FcResultMatch && value) {
        return reinterpret_cast<const char*>(value);
    }
    return {};
}

std::filesystem::path canonicalPath(const std::filesystem::path& file) {
    std::error_code error;
    // Makes different spellings of one file compare equal, such as /fonts/a/../b.ttf and
    // /fonts/b.ttf. The weak form accepts a path that no longer exists, so a deleted file can
    // still be unregistered.
    auto canonical = std::filesystem::weakly_canonical(file, error);
    return error ? file : canonical;
}

struct ThreadContext {
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    uint64_t generation = 0;

    ~ThreadContext() {
        if (context) {
            g_object_unref(context);
        }
        if (fontMap) {
            g_object_unref(fontMap);
        }
    }
};

} // namespace

FontRegistry::FacesResult FontRegistry::facesInFile(const std::filesystem::path& file) {
    FacesResult result;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        result.error = registryError(kErrorFileNotFound, "No font file", file);
        return result;
    }
    FcFontSet* set = FcFontSetCreate();
    int count = 0;
    // An id of -1 asks for every face and named instance in the file; the patterns land in the
    // set, which is why the loop runs over nfont and not count.
    FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(file.c_str()), static_cast<unsigned>(-1), nullptr, &count, set);
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* pattern = set->fonts[i];
        FontFace face{patternString(pattern, FC_FAMILY), patternString(pattern, FC_STYLE),
                      patternString(pattern, FC_POSTSCRIPT_NAME)};
        // Variable fonts list their named instances too; a face is listed once.
        if (!face.postScriptName.empty() &&
            std::find(result.faces.begin(), result.faces.end(), face) == result.faces.end()) {
            result.faces.push_back(std::move(face));
        }
    }
    FcFontSetDestroy(set);
    // Faces without a PostScript name were skipped above, so a file holding only such faces ends
    // here too.
    if (result.faces.empty()) {
        result.error = registryError(kErrorInvalidFontData, "Not a usable font file", file);
    }
    return result;
}

FontRegistry::RegisterResult FontRegistry::registerFile(const std::filesystem::path& file) {
    RegisterResult result;
    // The file is parsed before the lock is taken, so readers of the configuration do not wait for
    // it.
    auto faces = facesInFile(file);
    if (faces.error) {
        result.error = faces.error;
        return result;
    }
    std::vector<std::string> names;
    for (const auto& face : faces.faces) {
        if (std::find(names.begin(), names.end(), face.postScriptName) == names.end()) {
            names.push_back(face.postScriptName);
        }
    }
    auto path = canonicalPath(file);
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Checked under the same lock as the install, so two threads registering one file cannot both
    // pass.
    if (std::find(s.files.begin(), s.files.end(), path) != s.files.end()) {
        result.error = registryError(kErrorAlreadyRegistered, "The font file is already registered", file);
        return result;
    }
    for (size_t i = 0; i < s.files.size(); ++i) {
        for (const auto& name : names) {
            if (std::find(s.fileNames[i].begin(), s.fileNames[i].end(), name) != s.fileNames[i].end()) {
                result.error =
                    registryError(kErrorAlreadyRegistered,
                                  "A font named " + name + " is already registered from " + s.files[i].string(), file);
                return result;
            }
        }
    }
    // Works on a copy, so a failed build leaves the registered list untouched.
    auto files = s.files;
    files.push_back(path);
    FcConfig* config = buildConfiguration(s.baseFile, files);
    if (!config) {
        result.error = registryError(kErrorInvalidFontData, "The font configuration cannot be built", file);
        return result;
    }
    s.files = std::move(files);
    s.fileNames.push_back(names);
    install(s, config);
    result.postScriptNames = std::move(names);
    return result;
}

Error FontRegistry::unregisterFile(const std::filesystem::path& file) {
    auto path = canonicalPath(file);
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto found = std::find(s.files.begin(), s.files.end(), path);
    if (found == s.files.end()) {
        return registryError(kErrorNotRegistered, "The font file is not registered", file);
    }
    // Taken as a number because the same position is erased from the copied list and from
    // fileNames; the iterator points into s.files, which is replaced below.
    auto index = static_cast<size_t>(found - s.files.begin());
    auto files = s.files;
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
    FcConfig* config = buildConfiguration(s.baseFile, files);
    if (!config) {
        return registryError(kErrorInvalidFontData, "The font configuration cannot be built", file);
    }
    s.files = std::move(files);
    s.fileNames.erase(s.fileNames.begin() + static_cast<std::ptrdiff_t>(index));
    install(s, config);
    return {};
}

std::vector<std::filesystem::path> FontRegistry::registeredFiles() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.files;
}

Error FontRegistry::setBaseConfiguration(const std::optional<std::filesystem::path>& configFile) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    FcConfig* config = buildConfiguration(configFile, s.files);
    if (!config) {
        return Error::withDescription(kErrorDomain, kErrorFileNotFound,
                                      "The font configuration cannot be loaded: " +
                                          (configFile ? configFile->string() : std::string("system")));
    }
    s.baseFile = configFile;
    install(s, config);
    return {};
}

uint64_t FontRegistry::generation() {
    return state().generation.load();
}

namespace internal {

FcConfig* referenceCurrentConfiguration() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    ensureCurrent(s);
    // The reference is taken under the lock, so a swap on another thread cannot free the
    // configuration first. The caller releases it with FcConfigDestroy.
    return s.current ? FcConfigReference(s.current) : nullptr;
}

uint64_t configurationGeneration() {
    return state().generation.load();
}

PangoContext* threadPangoContext() {
    // One font map and context per thread, because Pango objects must not be used by several
    // threads at once. The returned pointer is borrowed and lives until the thread ends.
    thread_local ThreadContext local;
    if (!local.context) {
        local.fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        local.context = pango_font_map_create_context(local.fontMap);
        // At 72 dots per inch a point is one unit: a 12 point size gives 12 units.
        pango_cairo_context_set_resolution(local.context, 72);
        cairo_font_options_t* options = cairo_font_options_create();
        // Without hinting or rounded positions, advances keep their fractions and widths scale
        // evenly with the size.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(local.context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(local.context, FALSE);
        pango_context_set_language(local.context, pango_language_from_string("en"));
    }
    // The generation is read before the configuration: a change in between is seen at the next layout.
    uint64_t generation = configurationGeneration();
    // If 5 is read and a change to 6 lands before the reference is taken, the newer configuration
    // is stored under 5 and merely set again next time. The reverse order could store 6 with the
    // old configuration and miss the change.
    if (generation != local.generation) {
        FcConfig* config = referenceCurrentConfiguration();
        if (config) {
            // The font map takes its own reference, so the one obtained here is released right
            // after.
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(local.fontMap), config);
            FcConfigDestroy(config);
        }
        local.generation = generation;
    }
    return local.context;
}

} // namespace internal
} // namespace platform
