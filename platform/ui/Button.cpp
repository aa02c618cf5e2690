/*
 * Keeps one map per kind of content, keyed by control state, and pushes what the current state
 * calls for into a label and up to two image views. Each setter edits its map and then calls
 * refresh, which looks the values up again and asks for layout; a state change takes the same path
 * through stateDidChange. The touch methods share tracking_, which a touch down sets and an end or
 * cancel clears, so a press gives one closing event.
 */
#include "platform/ui/Button.h"

#include "platform/ui/Event.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Touch.h"

#include <algorithm>

namespace platform {

std::shared_ptr<Button> Button::create(const Rect& frame) {
    auto button = std::make_shared<Button>();
    button->setFrame(frame);
    // Builds the label and image view at once, so a button with no content set still has them.
    button->refresh();
    return button;
}

// Matches the whole state value, not its separate bits: with entries for Normal and 1, state 3
// gets the Normal entry.
template <typename T> std::optional<T> Button::lookup(const std::map<unsigned, T>& values, unsigned state) const {
    auto it = values.find(state);
    if (it != values.end()) {
        return it->second;
    }
    it = values.find(Normal);
    if (it != values.end()) {
        return it->second;
    }
    return std::nullopt;
}

// No title removes the state's entry, which brings back the normal title; an empty string is
// stored as an entry and so shows no text in that state.
void Button::setTitle(std::optional<std::string> title, unsigned state) {
    if (title) {
        titles_[state] = *title;
    } else {
        titles_.erase(state);
    }
    refresh();
}

std::optional<std::string> Button::title(unsigned state) const {
    return lookup(titles_, state);
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
    if (color) {
        // Works without a default constructor for Color, which operator[] would need.
        titleColors_.insert_or_assign(state, *color);
    } else {
        titleColors_.erase(state);
    }
    refresh();
}

std::optional<Color> Button::titleColor(unsigned state) const {
    return lookup(titleColors_, state);
}

// Null removes the entry, so a state cannot be made to show no image while the normal state has
// one.
void Button::setImage(std::shared_ptr<const Image> image, unsigned state) {
    if (image) {
        images_[state] = std::move(image);
    } else {
        images_.erase(state);
    }
    refresh();
}

std::shared_ptr<const Image> Button::image(unsigned state) const {
    return lookup(images_, state).value_or(nullptr);
}

void Button::setBackgroundImage(std::shared_ptr<const Image> image, unsigned state) {
    if (image) {
        backgrounds_[state] = std::move(image);
    } else {
        backgrounds_.erase(state);
    }
    refresh();
}

std::shared_ptr<const Image> Button::backgroundImage(unsigned state) const {
    return lookup(backgrounds_, state).value_or(nullptr);
}

std::string Button::currentTitle() const {
    return title(state()).value_or("");
}

const std::shared_ptr<Label>& Button::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = Label::create();
        titleLabel_->setFont(Font::systemFont(15));
        titleLabel_->setTextAlignment(ParagraphStyle::Alignment::Center);
        // The label must not take touches, or hits on the text would miss the button.
        titleLabel_->setUserInteractionEnabled(false);
        addSubview(titleLabel_);
    }
    return titleLabel_;
}

const std::shared_ptr<ImageView>& Button::imageView() {
    if (!imageView_) {
        imageView_ = ImageView::create();
        imageView_->setUserInteractionEnabled(false);
        addSubview(imageView_);
    }
    return imageView_;
}

// Text and colour set directly on the label last only until the next call of this; the font is
// left alone.
void Button::refresh() {
    unsigned s = state();
    titleLabel()->setText(title(s).value_or(""));
    titleLabel_->setTextColor(titleColor(s).value_or(Color::white()));
    imageView()->setImage(image(s));
    std::shared_ptr<const Image> background = backgroundImage(s);
    // The background view is made when the first background appears and inserted at index 0, under
    // label and image. It then stays, and a state without a background gives it a null image.
    if (background && !backgroundView_) {
        backgroundView_ = ImageView::create();
        backgroundView_->setUserInteractionEnabled(false);
        insertSubview(backgroundView_, 0);
    }
    if (backgroundView_) {
        backgroundView_->setImage(background);
    }
    setNeedsLayout();
}

// Ignores the offered size and the background. An image of 20 by 20 beside a title of 50 by 18
// gives 70 by 20.
Size Button::sizeThatFits(Size size) const {
    (void)size;
    Size title = titleLabel_ ? titleLabel_->sizeThatFits(Size()) : Size();
    Size image = imageView_ ? imageView_->sizeThatFits(Size()) : Size();
    return Size(title.width + image.width, std::max({title.height, image.height, 0.0}));
}

void Button::layoutSubviews() {
    Rect b = bounds();
    if (backgroundView_) {
        backgroundView_->setFrame(b);
    }
    // An empty title counts as no size, whatever the label would measure, so a lone image is
    // centred.
    Size title = titleLabel()->text().empty() ? Size() : titleLabel_->sizeThatFits(Size());
    title.width = std::min(title.width, b.width());
    Size image = imageView()->sizeThatFits(Size());
    // Image and title are centred as one row, image first: in a width of 100, an image of 20 and a
    // title of 50 start at x = 15 and x = 35.
    double x = b.minX() + (b.width() - title.width - image.width) / 2;
    imageView_->setFrame(Rect(x, b.minY() + (b.height() - image.height) / 2, image.width, image.height));
    titleLabel_->setFrame(Rect(x + image.width, b.minY() + (b.height() - title.height) / 2, title.width, title.height));
}

std::shared_ptr<View> Button::hitTest(Point point, const Event* event) {
    if (!isEnabled()) {
        return nullptr;
    }
    return View::hitTest(point, event);
}

// Touches: a button keeps its touches (they do not go on to the superview).

void Button::touchesBegan(const TouchSet& touches, const Event& event) {
    (void)touches;
    (void)event;
    tracking_ = true;
    // Highlighted before the event is sent, so an action sees the pressed state.
    setHighlighted(true);
    sendActions(TouchDown);
}

void Button::touchesMoved(const TouchSet& touches, const Event& event) {
    (void)event;
    if (tracking_ && !touches.empty()) {
        bool inside = bounds().contains(touches.front()->locationInView(this));
        // Sets the highlight only when the finger crosses the edge, not on each move.
        if (inside != isHighlighted()) {
            setHighlighted(inside);
        }
    }
}

void Button::touchesEnded(const TouchSet& touches, const Event& event) {
    (void)event;
    if (!tracking_) {
        return;
    }
    // Cleared before the actions run, so they find the button idle.
    tracking_ = false;
    setHighlighted(false);
    // An end without touches counts as outside.
    bool inside = !touches.empty() && bounds().contains(touches.front()->locationInView(this));
    sendActions(inside ? TouchUpInside : TouchUpOutside);
}

void Button::touchesCancelled(const TouchSet& touches, const Event& event) {
    (void)touches;
    (void)event;
    if (!tracking_) {
        return;
    }
    tracking_ = false;
    setHighlighted(false);
    sendActions(TouchCancel);
}

} // namespace platform
