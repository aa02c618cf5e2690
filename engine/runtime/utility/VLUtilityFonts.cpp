// The font part of VLUtility: the size rule, "fontFace" rules with font files registered at run time
// (recorded by PostScript name), the fall-back to the system font, bold and the 16-degree slant.

#include "engine/runtime/base/VLRuleManagerInterface.h"
#include "engine/runtime/log/VLLog.h"
#include "engine/runtime/utility/VLUtility.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Immortal.h"
#include "platform/graphics/FontRegistry.h"

#include <cmath>
#include <map>
#include <mutex>

namespace {

using platform::Value;

// PostScript name -> font file path of the fonts this process registered.
struct FontTable {
    // Guards paths. tablePath and recordPath each take it for a single map access and release it
    // on return, so it is not held during the font registry calls. It is not recursive: neither of
    // them may be called with it held.
    std::mutex mutex;
    std::map<std::string, std::string> paths;
};

FontTable& fontTable() {
    static platform::Immortal<FontTable> instance;
    return instance.get();
}

// Returns a copy of the path, made while the lock is held, so the caller can go on using it while
// another thread replaces the entry.
std::optional<std::string> tablePath(const std::string& name) {
    std::lock_guard<std::mutex> guard(fontTable().mutex);
    auto it = fontTable().paths.find(name);
    return it == fontTable().paths.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// A later file with the same PostScript name replaces the earlier path, so the table names the
// file whose registration succeeded last.
void recordPath(const std::string& name, const std::string& path) {
    std::lock_guard<std::mutex> guard(fontTable().mutex);
    fontTable().paths[name] = path;
}

// The file path of a rule's "localSrc" (a file URL, or a plain path).
std::optional<std::string> localPath(const Value& rule) {
    Value source = rule["localSrc"];
    if (!source.isString() || source.string().empty()) {
        return std::nullopt;
    }
    if (auto url = platform::URL::make(source.string()); url && url->isFileURL()) {
        return url->path();
    }
    return source.string();
}

// Registers the file's font for the text-drawing mode; answers its PostScript name, or none.
std::optional<std::string> registerByPostScriptName(const std::string& path, const Value& rule) {
    platform::FontRegistry::FacesResult faces = platform::FontRegistry::facesInFile(path);
    if (faces.error || faces.faces.empty()) {
        return std::nullopt;
    }
    // Only the first face names the file. The other faces of a font collection are neither
    // recorded nor returned.
    const std::string name = faces.faces.front().postScriptName;
    platform::FontRegistry::RegisterResult result = platform::FontRegistry::registerFile(path);
    const bool registered = !result.error;
    if (registered) {
        recordPath(name, path);
    }
    // This name returns before the retry below, so a failed registration under it never
    // unregisters an earlier file.
    if (name == "iconfont") {
        VL_LOG_ERROR("Using iconfont with family name 'iconfont' is prohibited.");
        if (!registered) {
            VL_LOG_ERROR("Unable to register font, %@.", rule);
        }
        return name;
    }
    if (!registered) {
        // If the recorded path equals this one, the same file was registered earlier and the
        // failure needs no action. Otherwise the earlier file gives way: with "A" recorded for
        // /x/a.ttf, a failure for /y/a.ttf unregisters /x/a.ttf, tries /y/a.ttf again and records
        // it on success.
        std::optional<std::string> previous = tablePath(name);
        if (previous && *previous != path) {
            VL_LOG_ERROR("Unable to register font, but will unregister previous one and retry with new font file, %@.",
                         rule);
            platform::FontRegistry::unregisterFile(*previous);
            platform::FontRegistry::RegisterResult retry = platform::FontRegistry::registerFile(path);
            if (retry.error) {
                VL_LOG_ERROR("We cannot register the font finally. %@", retry.error.description());
            } else {
                recordPath(name, path);
            }
        }
    }
    // The name is returned even when registration failed. fontWithSize then looks it up and takes
    // the system font if it is unknown.
    return name;
}

// Registers the file for the process and makes each of its fonts at the size; the last one made.
std::optional<platform::Font> lastFontOfFile(const std::string& path, double size) {
    platform::FontRegistry::FacesResult faces = platform::FontRegistry::facesInFile(path);
    if (faces.error) {
        return std::nullopt;
    }
    platform::FontRegistry::registerFile(path); // already registered is fine: its fonts are there
    std::optional<platform::Font> last;
    // A face that cannot be made leaves the previous result in place. With faces Regular and Bold,
    // both usable, the answer is Bold; with none usable it is empty.
    for (const platform::FontFace& face : faces.faces) {
        if (auto font = platform::Font::named(face.postScriptName, size)) {
            last = font;
        }
    }
    return last;
}

} // namespace

// The two shorter overloads leave useCoreText off, so a rule's file goes through lastFontOfFile
// and is not recorded in the font table.
platform::Font VLUtility::fontWithSize(double size, double textWeight, int textStyle,
                                       const std::optional<std::string>& fontFamily) {
    return fontWithSize(size, textWeight, textStyle, fontFamily, defaultPixelScaleFactor(), false);
}

platform::Font VLUtility::fontWithSize(double size, double textWeight, int textStyle,
                                       const std::optional<std::string>& fontFamily, double scaleFactor) {
    return fontWithSize(size, textWeight, textStyle, fontFamily, scaleFactor, false);
}

platform::Font VLUtility::fontWithSize(double size, double textWeight, int textStyle,
                                       const std::optional<std::string>& fontFamily, double scaleFactor,
                                       bool useCoreText) {
    // A size of zero or NaN means none was given. The scale factor is used only here: at 0.5 the
    // default becomes 16, while an explicit size is taken as already scaled.
    if (size == 0 || std::isnan(size)) {
        size = 32 * scaleFactor;
    }
    std::optional<std::string> name = fontFamily;
    std::optional<platform::Font> font;
    if (fontFamily && !fontFamily->empty()) {
        auto rules = VLRuleManagerInterface::shared();
        Value rule = rules->getRule("fontFace")[*fontFamily];
        if (std::optional<std::string> path = localPath(rule)) {
            if (!platform::FileManager::fileExists(*path)) {
                // The file has gone, so its rule is dropped and later calls skip this check. The
                // family name is still tried below as an ordinary font name.
                rules->removeRule("fontFace", Value::dictionary({{"fontFamily", *fontFamily}}));
            } else if (useCoreText) {
                if (auto postScriptName = registerByPostScriptName(*path, rule)) {
                    // From here on the lookup uses the name inside the file, which may differ from
                    // the family name the page chose.
                    name = postScriptName;
                }
            } else {
                font = lastFontOfFile(*path, size);
            }
        }
    }
    // Reached without a font when there is no usable rule file, or in text-drawing mode, where
    // registration yields only a name.
    if (!font) {
        if (name && !name->empty()) {
            font = platform::Font::named(*name, size);
            if (!font) {
                VL_LOG_WARN("Unknown fontFamily:%@", *name);
                font = platform::Font::systemFont(size, textWeight);
            }
        } else {
            font = platform::Font::systemFont(size, textWeight);
        }
    }
    // A named font ignores textWeight except at this threshold. If no bold variant can be made,
    // the font stays as it is.
    if (textWeight >= platform::Font::kWeightBold) {
        if (auto bold = font->withTraits(platform::Font::kTraitBold)) {
            font = bold;
        }
    }
    // The slant is a matrix on whichever font was chosen above, so it does not depend on the
    // family having an italic face.
    if (textStyle == 1) {
        font = font->withMatrix(platform::Font::kSlantMatrix);
    }
    return *font;
}

// Knows only fonts registered in text-drawing mode, because lastFontOfFile does not record its
// files.
std::optional<std::string> VLUtility::registeredFontPath(const std::string& postScriptName) {
    return tablePath(postScriptName);
}
