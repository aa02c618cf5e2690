#pragma once
// The page component "text": one run of uniformly styled text (one font, one colour, one decoration), an
// optional line limit with "…" on the last line, measured for the flex layout and drawn into its layer's
// bitmap by the component base's display pipeline. Two text engines, chosen per component by the attribute
// "coretext" at creation:
// - the line path (the default): one attributed text built once per content change, laid out by lines;
//   the component draws line by line, truncates the last allowed line itself and strokes line-throughs;
// - the text-storage path ("coretext" false): a text storage with one container per width, which measures
//   and draws itself.
// A long press can offer the copy menu for the whole text ("enableCopy").
//
// Threads: creation, style and attribute updates, measuring and the sync after layout run on the component
// thread; the view, the copy menu and the icon-font repaint's last step on main; drawing on main or on the
// drawing queue. The component thread writes the style fields, the caches and the padding under
// ctAttributedStringMutex, and drawing reads them from one snapshot taken under it.

#include "engine/component/base/VLComponent.h"
#include "engine/components/text/VLTextStorage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/EdgeInsets.h"
#include "platform/graphics/TextLayout.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
class BitmapContext;
class GestureRecognizer;
} // namespace platform
class VLTextView;

class VLTextComponent : public VLComponent {
public:
    // The slant of italic text on the line path: the system's italic matrix's horizontal skew.
    static constexpr float kItalicSkew = 0.28674537f;

    VLTextComponent();
    ~VLTextComponent() override;

    // ---- Overrides of the base ----
    void initWithRef(const std::string& ref, const std::string& type, const platform::Value& styles,
                     const platform::Value& attributes, const platform::Value& events,
                     const std::shared_ptr<VLSDKInstance>& instance) override;
    std::shared_ptr<platform::View> loadView() override;
    void viewDidLoad() override;
    void layoutDirectionDidChanged(bool isRTL) override;
    void schemeDidChange(const std::string& schemeName) override;
    uint64_t colorSceneType() const override;
    bool needsDrawRect() override;
    std::shared_ptr<const platform::Image> drawRect(const platform::Rect& rect) override;
    MeasureBlock measureBlock() override;
    void _frameDidCalculated(bool changed) override;
    void _updateStylesOnComponentThread(const platform::Value& styles, const std::vector<std::string>& resetStyles,
                                        bool isUpdateStyles) override;
    void _updateAttributesOnComponentThread(const platform::Value& attributes) override;
    void _resetCSSNodeStyles(const std::vector<std::string>& keys) override;

    // ---- Own operations ----
    bool useCoreText() const { return useCoreText_.load(); }
    // Reads the styles of the table that are present (component thread).
    void fillCSSStyles(const platform::Value& styles);
    // "value" (a different text repaints and asks for layout) and "enableCopy".
    void fillAttributes(const platform::Value& attributes);
    // Only drops the caches; whoever needs them next builds them again.
    virtual void setNeedsRepaint();
    // The long press's action: the copy menu for the whole text.
    void displayMenuController(platform::GestureRecognizer& recognizer);
    // The line path's attributed text, built on first use after each content change; none without a text.
    // The answer is an immutable snapshot, shared rather than copied.
    std::shared_ptr<const platform::AttributedString> ctAttributedString();
    // The icon-font notification's handler.
    void repaintText(const platform::Notification& notification);
    virtual platform::AttributedString buildCTAttributeString();
    platform::AttributedString buildAttributeString();
    // The storage laid out for the width; the same width (as a 32-bit float) answers the kept one.
    std::shared_ptr<const VLTextStorage> textStorageWithWidth(double width);
    // After layout and updates: the storage for the frame's content width, then a UI task that hands it
    // to the view and redisplays it.
    void syncTextStorageForView();
    // Draws the text inside the padding of the bounds into the context.
    void drawTextWithContext(platform::BitmapContext& context, const platform::Rect& bounds,
                             const platform::EdgeInsets& padding);
    // Line path: the runs of one line at its origin, each followed by its line-through when struck.
    void drawTextWithRuns(const platform::TextLayout& layout, const platform::AttributedString& text, size_t line,
                          platform::BitmapContext& context, platform::Point lineOrigin);
    // The last allowed line's text and an upright "…", cut at the width of the path.
    std::optional<platform::TextLayout> buildTruncatedLineWithRuns(const platform::TextLayout& layout, size_t line,
                                                                   const platform::AttributedString& text,
                                                                   const platform::Rect& path);
    void drawLineThroughWithRun(const platform::TextLayout& layout, const platform::AttributedString& text, size_t line,
                                size_t run, platform::BitmapContext& context, platform::Point origin);
    // Line path: the size of the text at a width (NaN: unbounded), by the system version's height rules.
    virtual platform::Size calculateTextHeightWithWidth(double width);

    // ---- Properties ----
    // The text shown (any value; a non-text draws and measures as the empty text, logged).
    platform::Value text() const;
    void setText(const platform::Value& text);
    std::optional<std::string> fontFamily() const;
    std::optional<platform::Color> textColor() const;
    std::optional<platform::Color> darkSchemeTextColor() const;
    std::optional<platform::Color> lightSchemeTextColor() const;
    platform::EdgeInsets padding() const;
    float fontSize() const;
    float fontWeight() const;
    unsigned fontStyle() const;
    unsigned lines() const;
    int textAlign() const;
    int textDecoration() const;
    std::string textOverflow() const;
    float lineHeight() const;
    float letterSpacing() const;
    bool truncationLine() const;
    std::string wordWrap() const;
    bool enableCopy() const { return enableCopy_.load(); }
    bool observerIconfont() const { return observerIconfont_.load(); }
    std::shared_ptr<const VLTextStorage> textStorage() const;

private:
    // What one drawing reads, taken under the mutex when it starts.
    struct DrawState;
    DrawState drawState();
    void drawLines(platform::BitmapContext& context, const platform::Rect& bounds, const platform::EdgeInsets& padding,
                   const DrawState& state);
    platform::Size measure(double width);
    // Sets padding from the layout node; true when it changed.
    bool updatePadding();
    void observeIconfontIfNeeded();
    double scaleFactor() const;
    // The loaded view (main thread), none before it loads.
    std::shared_ptr<VLTextView> textView();
    // Colour choice for the scheme: the text colour to show, or none.
    std::optional<platform::Color> chosenTextColor() const;

    // Guards every field below that has no atomic type of its own.
    mutable std::recursive_mutex ctAttributedStringMutex_;
    platform::EdgeInsets padding_;
    std::shared_ptr<const VLTextStorage> textStorage_;
    float textStorageWidth_ = 0;
    float fontSize_ = 0;
    float fontWeight_ = 0;
    unsigned fontStyle_ = 0;
    unsigned lines_ = 0;
    int textAlign_ = 4;
    int textDecoration_ = 0;
    std::string textOverflow_;
    float lineHeight_ = 0;
    float letterSpacing_ = 0;
    bool truncationLine_ = false;
    std::shared_ptr<const platform::AttributedString> ctAttributedString_;
    std::string wordWrap_;
    platform::Value text_;
    std::optional<std::string> fontFamily_;
    std::optional<platform::Color> textColor_;
    std::optional<platform::Color> darkSchemeTextColor_;
    std::optional<platform::Color> lightSchemeTextColor_;

    std::atomic<bool> observerIconfont_{false};
    std::atomic<bool> enableCopy_{false};
    std::atomic<bool> useCoreText_{true};
    std::shared_ptr<platform::NotificationCenter::Token> iconfontObserver_;
};
