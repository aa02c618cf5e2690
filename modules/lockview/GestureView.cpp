/*
 * Collects touches into an ordered list of selected buttons and draws that list as a line. Touch
 * handlers feed selectButton(), the list selectbtns_ drives the reported text, the colours and
 * draw(), and clear() empties it before each new touch sequence or preset. Two vectors, buttons_
 * and dots_, run in parallel: index i holds the button with tag i + 1 and its dot. Setters only
 * store text, which is parsed where it is used, so a changed setting shows at the next layout,
 * touch or redraw that reads it.
 */
#include "modules/lockview/GestureView.h"

#include "core/extension/UIColorHex.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Transaction.h"

#include <algorithm>

namespace {

using platform::Color;

// The system reads flags and numbers from texts as its value objects do: "true" is yes, "false" no.
bool flagOf(const std::string& text) {
    return platform::Value(text).boolValue();
}

Color colorOf(const std::string& text) {
    return UIColorHex::colorWithHexString(text);
}

// The dots are layers of their own, whose changes would otherwise fade in: a selection, an error and a
// layout show at once.
class WithoutActions {
public:
    WithoutActions() {
        platform::Transaction::begin();
        // Must follow begin(), so that only this transaction loses its animations.
        platform::Transaction::setDisableActions(true);
    }
    ~WithoutActions() { platform::Transaction::commit(); }
    // A copy would commit the same transaction a second time.
    WithoutActions(const WithoutActions&) = delete;
    WithoutActions& operator=(const WithoutActions&) = delete;
};

} // namespace

std::shared_ptr<GestureView> GestureView::initWithFrame(const platform::Rect& frame) {
    auto view = std::make_shared<GestureView>();
    view->setFrame(frame);
    view->setBackgroundColor(Color::clear());
    return view;
}

std::shared_ptr<platform::Layer> GestureView::dotOf(const platform::Button& button) const {
    const int tag = button.tag();
    // Tags start at 1 and the vector at 0: tag 3 finds dots_[2], and a tag outside the range gives
    // null.
    return tag >= 1 && tag <= static_cast<int>(dots_.size()) ? dots_[static_cast<size_t>(tag - 1)] : nullptr;
}

bool GestureView::isHiddenDrawing() const {
    // Stealth mode wins when both flags are set: touches are off then, but a preset still shows.
    return flagOf(inStealthWithEventMode_) && !flagOf(inStealthMode_);
}

void GestureView::makeButtons() {
    for (int tag = 1; tag <= kButtonCount; ++tag) {
        auto button = platform::Button::create();
        button->setTag(tag);
        button->setBackgroundColor(Color::white());
        // A button must not take the touch itself, or the view's own touch handlers would not
        // receive it.
        button->setUserInteractionEnabled(false);
        button->layer()->setMasksToBounds(true);
        button->layer()->setBorderWidth(1);
        // The ring is there from the start but clear; selecting a button only changes its colour,
        // so the layout never moves.
        button->layer()->setBorderColor(Color::clear());
        auto dot = platform::Layer::create();
        dot->setMasksToBounds(true);
        button->layer()->addSublayer(dot);
        addSubview(button);
        buttons_.push_back(button);
        dots_.push_back(dot);
    }
}

void GestureView::didMoveToSuperview() {
    platform::View::didMoveToSuperview();
    // Taken out of its superview, the view has nothing to lay out.
    if (superview()) {
        updateviews();
    }
}

void GestureView::updateviews() {
    if (flagOf(inStealthMode_)) {
        setUserInteractionEnabled(false);
    }
    if (buttons_.empty()) {
        makeButtons();
    }
    const platform::Size size = bounds().size;
    // The button size comes from the width, the gap from the shorter edge. A 310 by 310 view gives
    // side 60, gap (310 - 10 - 180) / 2 = 60 and step 120, so columns start at 5, 125 and 245 and
    // the last ends at 305, 5 short of the edge. At 310 by 250 the gap shrinks to 30.
    const double side = (size.width - 2 * kInset) / 5;
    const double gap = (std::min(size.width, size.height) - 2 * kInset - 3 * side) * 0.5;
    const double step = side + gap;
    const double diameter = side * platform::Value(ratio_).doubleValue();
    const Color normal = colorOf(normalColor_);
    WithoutActions immediate;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const auto& button = buttons_[i];
        const double column = static_cast<double>(i % 3);
        const double row = static_cast<double>(i / 3);
        button->setFrame(platform::Rect(step * column + kInset, step * row + kInset, side, side));
        button->layer()->setCornerRadius(side / 2);
        const auto& dot = dots_[i];
        // The dot sits centred in its button's own space: side 60 and ratio 0.5 give a 30 wide dot
        // at (15, 15).
        dot->setFrame(platform::Rect(side / 2 - diameter / 2, side / 2 - diameter / 2, diameter, diameter));
        dot->setCornerRadius(diameter / 2);
        dot->setBackgroundColor(normal);
    }

    // The preset: more than two button numbers, shown as a finished pattern.
    std::vector<std::string> parts;
    if (!defaultSelected_.empty()) {
        size_t start = 0;
        while (true) {
            const size_t comma = defaultSelected_.find(',', start);
            parts.push_back(
                defaultSelected_.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    // This counts the pieces of the text, before numbers outside 1 to 9 or repeats are dropped:
    // "1,1,2" passes with three pieces and shows two buttons, while "1,2" shows nothing.
    if (parts.size() > 2) {
        // A placement starts from the preset alone, whatever an earlier placement showed.
        clear();
        const Color select = colorOf(selectColor_);
        for (const std::string& part : parts) {
            const int64_t tag = platform::Value(part).integerValue();
            if (tag < 1 || tag > kButtonCount) {
                continue;
            }
            selectButton(buttons_[static_cast<size_t>(tag - 1)], select);
        }
        // Without this, draw() would run the line on to currentpoint_, which clear() leaves as the
        // last touch set it.
        isComplete_ = true;
        setNeedsDisplay();
    }
}

void GestureView::colourButton(platform::Button& button, const Color& ring, const Color& dot) {
    button.layer()->setBorderColor(ring);
    if (auto layer = dotOf(button)) {
        WithoutActions immediate;
        layer->setBackgroundColor(dot);
    }
}

void GestureView::showSelected(platform::Button& button, const Color& color) {
    // Hidden drawing gives the button the same look clear() does, and this also holds when error()
    // recolours the selection.
    if (isHiddenDrawing()) {
        colourButton(button, Color::clear(), colorOf(normalColor_));
    } else {
        colourButton(button, color, color);
    }
}

void GestureView::selectButton(const std::shared_ptr<platform::Button>& button, const Color& color) {
    // A button joins a pattern once.
    if (std::find(selectbtns_.begin(), selectbtns_.end(), button) != selectbtns_.end()) {
        return;
    }
    button->setSelected(true);
    showSelected(*button, color);
    selectbtns_.push_back(button);
}

std::shared_ptr<platform::Button> GestureView::buttonWithPoint(platform::Point point) const {
    for (const auto& button : buttons_) {
        // Buttons are direct subviews, so their frames and the touch share one space. The test
        // uses the square frame: a touch in a corner outside the round shape still counts.
        if (button->frame().contains(point)) {
            return button;
        }
    }
    return nullptr;
}

void GestureView::evaluateTouch(const platform::TouchSet& touches) {
    if (touches.empty()) {
        return;
    }
    // Only the first touch of the set is followed. A button passed between two touch reports is
    // not filled in.
    currentpoint_ = touches.front()->locationInView(this);
    if (auto button = buttonWithPoint(*currentpoint_)) {
        selectButton(button, colorOf(selectColor_));
    }
    // Needed even when no button was hit, because the loose end of the line follows the finger.
    setNeedsDisplay();
}

void GestureView::touchesBegan(const platform::TouchSet& touches, const platform::Event&) {
    // Drops the last pattern, a preset or an error first. The button under the finger is then
    // already selected when onStart_ runs.
    clear();
    evaluateTouch(touches);
    if (onStart_) {
        onStart_();
    }
}

void GestureView::touchesMoved(const platform::TouchSet& touches, const platform::Event&) {
    evaluateTouch(touches);
}

void GestureView::touchesEnded(const platform::TouchSet&, const platform::Event&) {
    finishPattern();
}

void GestureView::touchesCancelled(const platform::TouchSet&, const platform::Event&) {
    // An interrupted touch counts as a finished one and reports what was drawn so far.
    finishPattern();
}

void GestureView::finishPattern() {
    if (selectbtns_.empty()) {
        return;
    }
    std::string pattern;
    for (const auto& button : selectbtns_) {
        // Each tag is a single digit, so the joined text stays unambiguous: buttons 1, 2, 3 and 6
        // give "1236".
        pattern += std::to_string(button->tag());
    }
    if (reValue_) {
        // The loop is over by now, so a receiver that calls clear() from here does not change the
        // list under it.
        reValue_(pattern);
    }
    isComplete_ = true;
    setNeedsDisplay();
}

void GestureView::draw(platform::BitmapContext& context, const platform::Rect&) {
    if (isHiddenDrawing() || selectbtns_.empty()) {
        return;
    }
    context.beginPath();
    const platform::Point first = selectbtns_.front()->center();
    context.moveTo(first.x, first.y);
    for (size_t i = 1; i < selectbtns_.size(); ++i) {
        const platform::Point centre = selectbtns_[i]->center();
        context.lineTo(centre.x, centre.y);
    }
    if (!isComplete_ && currentpoint_) {
        context.lineTo(currentpoint_->x, currentpoint_->y);
    }
    context.setStrokeColor(colorOf(isError_ ? errorColor_ : selectColor_));
    context.setLineJoin(platform::LineJoin::Round);
    context.setLineCap(platform::LineCap::Round);
    context.setLineWidth(static_cast<double>(platform::Value(lineWidth_).integerValue()));
    context.strokePath();
}

void GestureView::error() {
    // The flag switches the line's colour in draw() and stays until clear(), which the next touch
    // calls.
    isError_ = true;
    const Color color = colorOf(errorColor_);
    for (const auto& button : selectbtns_) {
        showSelected(*button, color);
    }
    setNeedsDisplay();
}

void GestureView::clear() {
    isComplete_ = false;
    isError_ = false;
    const Color normal = colorOf(normalColor_);
    // The list is the only record of which buttons need resetting, so they are reset before it is
    // emptied.
    for (const auto& button : selectbtns_) {
        button->setSelected(false);
        colourButton(*button, Color::clear(), normal);
    }
    selectbtns_.clear();
    setNeedsDisplay();
}
