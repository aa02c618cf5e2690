#pragma once
// A pattern lock: nine round buttons in a square, tagged 1 to 9 row by row, over which one finger draws
// a path. The buttons touched, in order and each once, form the pattern text ("123" along the top row),
// which the view reports when the finger lifts. The view can show the pattern as wrong (the error
// colour) and clear it, show a preset pattern, switch touches off (stealth mode) and hide what is drawn
// while still reporting the pattern (hidden drawing). Settings are texts: colours as six hexadecimal
// digits, flags read as booleans, the line width as an integer, the dot's share of a button as a float.
//
// The buttons are made once, on the first move into a superview; each move into a superview lays them
// out again from the view's size at that moment and shows the preset afresh. Main thread only.

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Point.h"
#include "platform/graphics/Rect.h"
#include "platform/ui/Button.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GestureView : public platform::View {
public:
    using PatternBlock = std::function<void(const std::string& pattern)>;
    using StartBlock = std::function<void()>;

    static constexpr int kButtonCount = 9;
    // The margin between the view's edges and the grid.
    static constexpr double kInset = 5;

    static std::shared_ptr<GestureView> initWithFrame(const platform::Rect& frame);

    // The pattern's state.
    bool isComplete() const { return isComplete_; }
    void setIsComplete(bool complete) { isComplete_ = complete; }
    bool isError() const { return isError_; }
    void setIsError(bool error) { isError_ = error; }
    // Called with the pattern text when a touch sequence ends with at least one button selected.
    void setReValue(PatternBlock block) { reValue_ = std::move(block); }
    // Called when a touch begins on the view.
    void setOnStart(StartBlock block) { onStart_ = std::move(block); }

    // Settings, as texts.
    const std::string& normalColor() const { return normalColor_; }
    void setNormalColor(std::string text) { normalColor_ = std::move(text); }
    const std::string& selectColor() const { return selectColor_; }
    void setSelectColor(std::string text) { selectColor_ = std::move(text); }
    const std::string& errorColor() const { return errorColor_; }
    void setErrorColor(std::string text) { errorColor_ = std::move(text); }
    const std::string& lineWidth() const { return lineWidth_; }
    void setLineWidth(std::string text) { lineWidth_ = std::move(text); }
    const std::string& inStealthMode() const { return inStealthMode_; }
    void setInStealthMode(std::string text) { inStealthMode_ = std::move(text); }
    const std::string& inStealthWithEventMode() const { return inStealthWithEventMode_; }
    void setInStealthWithEventMode(std::string text) { inStealthWithEventMode_ = std::move(text); }
    const std::string& defaultSelected() const { return defaultSelected_; }
    void setDefaultSelected(std::string text) { defaultSelected_ = std::move(text); }
    const std::string& ratio() const { return ratio_; }
    void setRatio(std::string text) { ratio_ = std::move(text); }

    // The selected buttons in selection order, and where the finger is (the view's space).
    const std::vector<std::shared_ptr<platform::Button>>& selectbtns() const { return selectbtns_; }
    std::optional<platform::Point> currentpoint() const { return currentpoint_; }
    // The nine buttons by tag order (none before the first move into a superview).
    const std::vector<std::shared_ptr<platform::Button>>& buttons() const { return buttons_; }
    // A button's dot.
    std::shared_ptr<platform::Layer> dotOf(const platform::Button& button) const;

    void didMoveToSuperview() override;
    // Lays the buttons out for the view's current size and shows the preset.
    void updateviews();

    void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;
    bool handlesTouchesBegan() const override { return true; }
    bool handlesTouchesMoved() const override { return true; }

    // The first button whose frame holds the point (the view's space), or none.
    std::shared_ptr<platform::Button> buttonWithPoint(platform::Point point) const;

    bool drawsContent() const override { return true; }
    // The line through the selected buttons' centres, on to the finger until the pattern is complete.
    void draw(platform::BitmapContext& context, const platform::Rect& rect) override;

    // Shows the pattern in the error colour at once.
    void error();
    // Back to no selection, neither complete nor in error.
    void clear();

private:
    // Hidden drawing: selections and lines are not shown, the pattern is still reported.
    bool isHiddenDrawing() const;
    void makeButtons();
    void colourButton(platform::Button& button, const platform::Color& ring, const platform::Color& dot);
    // Colours a newly selected button as a selection shows: `color`, or in hidden drawing nothing.
    void showSelected(platform::Button& button, const platform::Color& color);
    void selectButton(const std::shared_ptr<platform::Button>& button, const platform::Color& color);
    void evaluateTouch(const platform::TouchSet& touches);
    void finishPattern();

    bool isComplete_ = false;
    bool isError_ = false;
    PatternBlock reValue_;
    StartBlock onStart_;
    std::string normalColor_ = "0xc5c5c5";
    std::string selectColor_ = "0x666666";
    std::string errorColor_ = "0xF3323B";
    std::string lineWidth_ = "1";
    std::string inStealthMode_ = "false";
    std::string inStealthWithEventMode_ = "false";
    std::string defaultSelected_;
    std::string ratio_ = "0.5";
    std::vector<std::shared_ptr<platform::Button>> selectbtns_;
    std::optional<platform::Point> currentpoint_;

    std::vector<std::shared_ptr<platform::Button>> buttons_;
    std::vector<std::shared_ptr<platform::Layer>> dots_;
};
