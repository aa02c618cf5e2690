#include "platform/graphics/Font.h"

#include "platform/foundation/Immortal.h"
#include "platform/graphics/internal/FontConfiguration.h"
#include "platform/graphics/internal/FontImpl.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

namespace platform {
namespace {

constexpr const char* kDefaultSystemFamily = "DejaVu Sans";
// Where fontconfig looks for glyphs the system family lacks (CJK text).
constexpr const char* kFallbackFamily = "WenQuanYi Micro Hei";

struct SystemFamily {
    std::mutex mutex;
    std::string family = kDefaultSystemFamily;
};

SystemFamily& systemFamilyState() {
    static Immortal<SystemFamily> instance;
    return instance.get();
}

// The platform's weights and the OpenType weights standing for them.
struct WeightStep {
    double platform;
    int openType;
};
constexpr WeightStep kWeights[] = {
    {Font::kWeightUltraLight, 100}, {Font::kWeightThin, 200},   {Font::kWeightLight, 300},
    {Font::kWeightRegular, 400},    {Font::kWeightMedium, 500}, {Font::kWeightSemibold, 600},
    {Font::kWeightBold, 700},       {Font::kWeightHeavy, 800},  {Font::kWeightBlack, 900},
};

int openTypeWeight(double weight) {
    int result = kWeights[0].openType;
    for (const auto& step : kWeights) {
        if (weight + 1e-9 >= step.platform) {
            result = step.openType;
        }
    }
    return result;
}

double platformWeight(int openType) {
    double result = kWeights[0].platform;
    for (const auto& step : kWeights) {
        if (openType >= step.openType) {
            result = step.platform;
        }
    }
    return result;
}

unsigned traitsOf(const Font::Impl& impl) {
    unsigned traits = 0;
    if (impl.pangoWeight >= PANGO_WEIGHT_BOLD) {
        traits |= Font::kTraitBold;
    }
    if (impl.style != PANGO_STYLE_NORMAL) {
        traits |= Font::kTraitItalic;
    }
    return traits;
}

std::string fcString(FcPattern* pattern, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) == FcResultMatch && value) {
        return reinterpret_cast<const char*>(value);
    }
    return {};
}

// The first face of the current configuration whose `object` (family or PostScript name) is the name.
FcPattern* findFace(const char* object, std::string_view name) {
    FcConfig* config = internal::referenceCurrentConfiguration();
    if (!config) {
        return nullptr;
    }
    std::string text(name);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(text.c_str()));
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_POSTSCRIPT_NAME, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    FcPattern* found = nullptr;
    if (set && set->nfont > 0) {
        // Prefer the regular face of a family.
        int best = 0;
        for (int i = 0; i < set->nfont; ++i) {
            int weight = 0;
            int slant = 0;
            FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
            if (weight == FC_WEIGHT_REGULAR && slant == FC_SLANT_ROMAN) {
                best = i;
                break;
            }
        }
        found = FcPatternDuplicate(set->fonts[best]);
    }
    if (set) {
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return found;
}

// Runs f with the font Pango loads for the description on this thread (null when none).
template <typename F> auto withLoadedFont(const Font::Impl& impl, F f) {
    PangoContext* context = internal::threadPangoContext();
    PangoFont* font = pango_context_load_font(context, impl.description);
    auto result = f(font);
    if (font) {
        g_object_unref(font);
    }
    return result;
}

} // namespace

Font::Impl::Impl(const Impl& other)
    : family(other.family), familyList(other.familyList), postScriptName(other.postScriptName), size(other.size),
      weight(other.weight), pangoWeight(other.pangoWeight), style(other.style), stretch(other.stretch),
      traits(other.traits), matrix(other.matrix) {
    describe();
}

Font::Impl::~Impl() {
    if (description) {
        pango_font_description_free(description);
    }
}

void Font::Impl::describe() {
    if (description) {
        pango_font_description_free(description);
    }
    description = pango_font_description_new();
    pango_font_description_set_family(description, familyList.c_str());
    pango_font_description_set_weight(description, pangoWeight);
    pango_font_description_set_style(description, style);
    pango_font_description_set_stretch(description, stretch);
    pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
    traits = traitsOf(*this);
    makeKey();
}

void Font::Impl::makeKey() {
    // Numbers in their shortest form that reads back as the same value: two keys are equal exactly when
    // every field holds the same number (a zero keeps its sign, a NaN only its sign). Fonts are made for
    // every text a page sets, and a formatted printf of seven doubles cost more than the rest of a font.
    key_.clear();
    key_.reserve(familyList.size() + 96);
    key_ += familyList;
    const auto append = [this](char separator, auto value) {
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, value);
        key_ += separator;
        key_.append(text, written.ptr);
    };
    append('|', static_cast<int>(pangoWeight));
    append('|', static_cast<int>(style));
    append('|', static_cast<int>(stretch));
    append('|', size);
    for (size_t i = 0; i < matrix.size(); ++i) {
        append(i == 0 ? '|' : ',', matrix[i]);
    }
}

namespace {

// System fonts by family, size and weight. A font is immutable once made, so one made before answers
// every later request for the same numbers; texts ask for the same few sizes and weights all the time
// (each text of each row), and making one costs a Pango description and its key.
struct SystemFontCache {
    static constexpr size_t kCapacity = 256;
    struct KeyHash {
        size_t operator()(const std::pair<uint64_t, uint64_t>& key) const {
            return std::hash<uint64_t>()(key.first) ^ (std::hash<uint64_t>()(key.second) * 0x9E3779B97F4A7C15ULL);
        }
    };
    std::mutex mutex;
    // The family the entries were made for; another empties them.
    std::string family;
    // By the bits of the size and the weight: every number a font keys differently stays apart.
    std::unordered_map<std::pair<uint64_t, uint64_t>, std::shared_ptr<const Font::Impl>, KeyHash> entries;
};

SystemFontCache& systemFontCache() {
    static Immortal<SystemFontCache> instance;
    return instance.get();
}

} // namespace

Font Font::systemFont(double size, double weight) {
    const std::string family = systemFamily();
    const std::pair<uint64_t, uint64_t> key(std::bit_cast<uint64_t>(size), std::bit_cast<uint64_t>(weight));
    auto& cache = systemFontCache();
    {
        std::lock_guard lock(cache.mutex);
        if (cache.family == family) {
            auto found = cache.entries.find(key);
            if (found != cache.entries.end()) {
                return Font(found->second);
            }
        }
    }
    auto impl = std::make_shared<Impl>();
    impl->family = family;
    impl->familyList = impl->family + "," + kFallbackFamily;
    impl->size = size;
    impl->weight = weight;
    impl->pangoWeight = static_cast<PangoWeight>(openTypeWeight(weight));
    impl->describe();
    std::shared_ptr<const Impl> made = std::move(impl);
    std::lock_guard lock(cache.mutex);
    if (cache.family != family) {
        cache.entries.clear();
        cache.family = family;
    }
    if (cache.entries.size() >= SystemFontCache::kCapacity) {
        cache.entries.clear();
    }
    cache.entries.emplace(key, made);
    return Font(std::move(made));
}

void Font::setSystemFamily(std::string family) {
    auto& s = systemFamilyState();
    std::lock_guard lock(s.mutex);
    s.family = family.empty() ? std::string(kDefaultSystemFamily) : std::move(family);
}

std::string Font::systemFamily() {
    auto& s = systemFamilyState();
    std::lock_guard lock(s.mutex);
    return s.family;
}

namespace {

// The face a name stands for, without a size; null when the configuration has none.
std::shared_ptr<const Font::Impl> resolveName(std::string_view name) {
    auto impl = std::make_shared<Font::Impl>();
    if (FcPattern* face = findFace(FC_FAMILY, name)) {
        // A family stands for its regular face, whatever face the list answered first.
        impl->family = std::string(name);
        FcPatternDestroy(face);
    } else if (FcPattern* face = findFace(FC_POSTSCRIPT_NAME, name)) {
        impl->family = fcString(face, FC_FAMILY);
        impl->postScriptName = std::string(name);
        int weight = FC_WEIGHT_REGULAR;
        int slant = FC_SLANT_ROMAN;
        int width = FC_WIDTH_NORMAL;
        FcPatternGetInteger(face, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(face, FC_SLANT, 0, &slant);
        FcPatternGetInteger(face, FC_WIDTH, 0, &width);
        impl->pangoWeight = static_cast<PangoWeight>(FcWeightToOpenType(weight));
        impl->style = slant == FC_SLANT_ITALIC    ? PANGO_STYLE_ITALIC
                      : slant == FC_SLANT_OBLIQUE ? PANGO_STYLE_OBLIQUE
                                                  : PANGO_STYLE_NORMAL;
        impl->stretch = width <= FC_WIDTH_CONDENSED       ? PANGO_STRETCH_CONDENSED
                        : width <= FC_WIDTH_SEMICONDENSED ? PANGO_STRETCH_SEMI_CONDENSED
                                                          : PANGO_STRETCH_NORMAL;
        FcPatternDestroy(face);
    } else {
        return nullptr;
    }
    impl->familyList = impl->family;
    impl->weight = platformWeight(impl->pangoWeight);
    return impl;
}

// Names looked up in the current configuration (a fontconfig listing costs about 0.1 ms); a change of
// the configuration empties it.
struct NameCache {
    static constexpr size_t kCapacity = 1024;
    std::mutex mutex;
    uint64_t generation = 0;
    std::unordered_map<std::string, std::shared_ptr<const Font::Impl>> entries;
};

NameCache& nameCache() {
    static Immortal<NameCache> instance;
    return instance.get();
}

} // namespace

std::optional<Font> Font::named(std::string_view name, double size) {
    if (name.empty()) {
        return std::nullopt;
    }
    auto& cache = nameCache();
    uint64_t generation = internal::configurationGeneration();
    std::shared_ptr<const Impl> resolved;
    bool known = false;
    {
        std::lock_guard lock(cache.mutex);
        if (cache.generation != generation) {
            cache.entries.clear();
            cache.generation = generation;
        }
        auto found = cache.entries.find(std::string(name));
        if (found != cache.entries.end()) {
            resolved = found->second;
            known = true;
        }
    }
    if (!known) {
        resolved = resolveName(name);
        std::lock_guard lock(cache.mutex);
        if (cache.generation == generation) {
            if (cache.entries.size() >= NameCache::kCapacity) {
                cache.entries.clear();
            }
            cache.entries.emplace(std::string(name), resolved);
        }
    }
    if (!resolved) {
        return std::nullopt;
    }
    auto impl = std::make_shared<Impl>(*resolved);
    impl->size = size;
    impl->describe();
    return Font(std::move(impl));
}

std::optional<Font> Font::withTraits(unsigned traits) const {
    auto impl = std::make_shared<Impl>(*impl_);
    if (traits & kTraitBold) {
        if (impl->pangoWeight < PANGO_WEIGHT_BOLD) {
            impl->pangoWeight = PANGO_WEIGHT_BOLD;
        }
        if (impl->weight < kWeightBold) {
            impl->weight = kWeightBold;
        }
    }
    if (traits & kTraitItalic) {
        impl->style = PANGO_STYLE_ITALIC;
    }
    if (impl->pangoWeight != impl_->pangoWeight || impl->style != impl_->style) {
        // The face asked for by PostScript name is no longer the one meant.
        impl->postScriptName.clear();
    }
    impl->describe();
    bool available = withLoadedFont(*impl, [](PangoFont* font) { return font != nullptr; });
    if (!available) {
        return std::nullopt;
    }
    return Font(std::move(impl));
}

Font Font::withMatrix(const Matrix& matrix) const {
    auto impl = std::make_shared<Impl>(*impl_);
    impl->matrix = matrix;
    impl->describe();
    return Font(std::move(impl));
}

Font Font::withSize(double size) const {
    auto impl = std::make_shared<Impl>(*impl_);
    impl->size = size;
    impl->describe();
    return Font(std::move(impl));
}

double Font::pointSize() const {
    return impl_->size;
}
const std::string& Font::familyName() const {
    return impl_->family;
}
double Font::weight() const {
    return impl_->weight;
}
unsigned Font::traits() const {
    return impl_->traits;
}
const Font::Matrix& Font::matrix() const {
    return impl_->matrix;
}

std::string Font::fontName() const {
    if (!impl_->postScriptName.empty()) {
        return impl_->postScriptName;
    }
    return withLoadedFont(*impl_, [](PangoFont* font) {
        if (!font || !PANGO_IS_FC_FONT(font)) {
            return std::string();
        }
        return fcString(pango_fc_font_get_pattern(PANGO_FC_FONT(font)), FC_POSTSCRIPT_NAME);
    });
}

FontMetrics Font::metrics() const {
    FontMetrics result;
    PangoContext* context = internal::threadPangoContext();
    PangoFontMetrics* metrics = pango_context_get_metrics(context, impl_->description, nullptr);
    if (metrics) {
        result.ascender = pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE);
        result.descender = -pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE);
        double height = pango_font_metrics_get_height(metrics) / double(PANGO_SCALE);
        result.leading = std::max(0.0, height - (result.ascender - result.descender));
        result.underlinePosition = pango_font_metrics_get_underline_position(metrics) / double(PANGO_SCALE);
        result.underlineThickness = pango_font_metrics_get_underline_thickness(metrics) / double(PANGO_SCALE);
        pango_font_metrics_unref(metrics);
    }
    result.lineHeight = result.ascender - result.descender + result.leading;
    // Cap and x heights come from the face's OS/2 table, read through HarfBuzz on a font of the face's own
    // (in font units): the FreeType face behind Cairo's font is shared by every thread and Cairo leaves it
    // unlocked once it hands it out, so it is not touched here.
    auto heights = withLoadedFont(*impl_, [this](PangoFont* font) {
        std::pair<double, double> found{0, 0};
        hb_font_t* shaping = font ? pango_font_get_hb_font(font) : nullptr;
        hb_face_t* face = shaping ? hb_font_get_face(shaping) : nullptr;
        const unsigned unitsPerEm = face ? hb_face_get_upem(face) : 0;
        if (unitsPerEm == 0) {
            return found;
        }
        hb_font_t* plain = hb_font_create(face);
        const double perUnit = impl_->size / unitsPerEm;
        hb_position_t cap = 0, x = 0;
        if (hb_ot_metrics_get_position(plain, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap) && cap > 0 &&
            hb_ot_metrics_get_position(plain, HB_OT_METRICS_TAG_X_HEIGHT, &x)) {
            found = {cap * perUnit, x * perUnit};
        } else {
            // Older tables lack the heights: the tops of "H" and "x" give them.
            auto top = [plain, perUnit](hb_codepoint_t character) {
                hb_codepoint_t glyph = 0;
                hb_glyph_extents_t extents{};
                if (hb_font_get_nominal_glyph(plain, character, &glyph) &&
                    hb_font_get_glyph_extents(plain, glyph, &extents)) {
                    return extents.y_bearing * perUnit;
                }
                return 0.0;
            };
            found = {top('H'), top('x')};
        }
        hb_font_destroy(plain);
        return found;
    });
    result.capHeight = heights.first;
    result.xHeight = heights.second;
    return result;
}

bool Font::operator==(const Font& other) const {
    return impl_ == other.impl_ || impl_->key() == other.impl_->key();
}

} // namespace platform
