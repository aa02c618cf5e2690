// The phone numeric pad: its key table, order toggle and in-place highlight on the shared dispatch.
#include "security/field/iphoneNumberOther.h"

#include <cmath>

#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "security/field/KeyboardGeometry.h"
#include "security/field/KeyboardPageRules.h"
#include "security/field/KeyboardPicture.h"
#include "security/field/QuillerUITextField.h"

using fieldassets::Picture;

namespace {

// Position is the key index: keys 0 to 9 take their texts from here, and the label of each carries
// the same number as its tag.
std::vector<std::string> orderedDigits() {
    return {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

} // namespace

// The steps depend on each other: the scale comes before any rectangle, the rectangles before the
// labels, and the function views before the first draw, which sets their frames.
void iphoneNumberOther::initWithDelegate(const std::shared_ptr<QuillerUITextField>& field) {
    Keyboard::initWithDelegate(field);
    scalingRatio = phoneScalingRatio();
    const double s = scalingRatio;
    // Both margins are cut to whole points: at s = 375 / 320 = 1.171875, 2s = 2.34 gives 2 and 3s
    // = 3.51 gives 3.
    plrspace = static_cast<int>(std::trunc(2 * s));
    ptbsapce = static_cast<int>(std::trunc(3 * s));
    xRatio = KeyboardGeometry::kPadXRatio;
    yRatio = KeyboardGeometry::kPadYRatio;
    widthRatio = KeyboardGeometry::kPadWidthRatio;
    heightRatio = KeyboardGeometry::kPadHeightRatio;
    xSpace = KeyboardGeometry::kPadXSpace;
    ySpace = KeyboardGeometry::kPadYSpace;

    const bool tall = isTallScreen();
    const platform::Rect frame(0, 0, KeyboardGeometry::kDesignWidth * s,
                               (tall ? KeyboardGeometry::kPadTallHeight : KeyboardGeometry::kPadHeight) * s);
    setFrame(frame);
    background_ =
        platform::ImageView::create(KeyboardPicture::make(tall ? Picture::PadBackgroundTall : Picture::PadBackground));
    background_->setFrame(frame);
    addSubview(background_);

    addLogo(KeyboardGeometry::scaled(KeyboardGeometry::kPhoneLogo, s));

    numberKeyedArr_ = KeyboardGeometry::scaledRects(KeyboardGeometry::numberPad(), s);
    numberFockArr_.clear();
    // Filled in the order of the keys, so entry i of both arrays belongs to key i.
    for (const platform::Rect& key : numberKeyedArr_) {
        numberFockArr_.push_back(keyToFock(key));
    }

    clearKey_ = platform::ImageView::create();
    clearKey_->setTag(kClearKeyTag);
    doneKey_ = platform::ImageView::create();
    doneKey_->setTag(kDoneKeyTag);
    randomKey_ = platform::ImageView::create();
    randomKey_->setTag(kRandomKeyTag);
    for (const auto& view : {clearKey_, doneKey_, randomKey_}) {
        addSubview(view);
    }

    // Without a field the value 2 matches neither case below, so downKey_ stays null and
    // showBubble and removeBubble do nothing.
    const int highlight = field ? field->isHighlightKeybutton() : 2;
    if (highlight == 0 || highlight == 1) {
        downKey_ = platform::ImageView::create();
        // The pressed key's bubble is a picture: touches pass through it to the keys it covers while it
        // is still shown after a release.
        downKey_->setUserInteractionEnabled(false);
        downKeyLabel_ = platform::Label::create();
        downKeyLabel_->setFont(platform::Font::systemFont(kLabelFontSize));
        downKeyLabel_->setTextAlignment(platform::ParagraphStyle::Alignment::Center);
        downKeyLabel_->setBackgroundColor(platform::Color::clear());
        // As a child of the bubble, the label comes and goes with it.
        downKey_->addSubview(downKeyLabel_);
    }

    // Runs after randomKey_ exists, or the toggle would get no picture, and before the draw, which
    // reads keyDataArray_.
    initKeyData();
    initNumberKeyboard();
}

void iphoneNumberOther::initKeyData() {
    keyDataArray_ = orderedDigits();
    std::shared_ptr<QuillerUITextField> field = delegate();
    if (field && field->isRoundam()) {
        keyDataArray_ = randomIndex(keyDataArray_);
        order_ = 0;
    } else {
        order_ = 1;
    }
    showTogglePicture();
}

// order_ must be set first, since it picks the picture. The null check lets initKeyData run before
// the views exist.
void iphoneNumberOther::showTogglePicture() {
    if (randomKey_) {
        randomKey_->setImage(KeyboardPicture::make(order_ == 0 ? Picture::PadToggleRandom : Picture::PadToggleOrdered));
    }
}

void iphoneNumberOther::initNumberKeyboard() {
    clearPressedPictures();
    drawLabels();
    setFunctionKeyFrame(numberKeyedArr_);
}

// Keeps the order of creation, with the background first and the labels last. The old labels must
// already be gone, which is why switchRandomState calls releaseKey before it.
void iphoneNumberOther::updateNumberKeyboard() {
    addSubview(background_);
    if (logoView()) {
        addSubview(logoView());
    }
    for (const auto& view : {clearKey_, doneKey_, randomKey_}) {
        addSubview(view);
    }
    drawLabels();
    setFunctionKeyFrame(numberKeyedArr_);
}

void iphoneNumberOther::drawLabels() {
    for (int i = 0; i < static_cast<int>(keyDataArray_.size()); ++i) {
        setKeyLabel(numberKeyedArr_, keyDataArray_, i);
    }
}

// A new random order takes two releases from a random pad: the first restores "0" to "9", the
// second shuffles them.
void iphoneNumberOther::switchRandomState() {
    order_ = order_ == 0 ? 1 : 0;
    releaseKey();
    keyDataArray_ = order_ == 0 ? randomIndex(keyDataArray_) : orderedDigits();
    showTogglePicture();
    updateNumberKeyboard();
    // Checked after the redraw, so the pad has its labels and toggle picture again before editing
    // ends.
    if (randomSourceFailed()) {
        endEditingForFailedRandomSource();
    }
}

void iphoneNumberOther::setKeyLabel(const std::vector<platform::Rect>& rects, const std::vector<std::string>& texts,
                                    int index) {
    // The texts are the tighter bound: the pad has 13 rectangles but 10 texts, so index 10
    // (delete) gets no label.
    if (index < 0 || static_cast<size_t>(index) >= rects.size() || static_cast<size_t>(index) >= texts.size()) {
        return;
    }
    addKeyLabel(rects[static_cast<size_t>(index)], texts[static_cast<size_t>(index)], index, kLabelFontSize);
}

// There is no bounds check: rects needs at least 13 entries, and the three views must exist.
void iphoneNumberOther::setFunctionKeyFrame(const std::vector<platform::Rect>& rects) {
    clearKey_->setFrame(rects[kDeleteKey]);
    doneKey_->setFrame(rects[kDoneKey]);
    randomKey_->setFrame(rects[kToggleKey]);
}

void iphoneNumberOther::releaseKey() {
    // The function views have tags 10 to 12, outside this range, so they stay.
    removeKeyLabels(0, 9);
}

void iphoneNumberOther::disposeKeyEvent(platform::Point point, int keyState) {
    // This table is unscaled; the scaled touch rectangles are supplied by touchRects.
    dispatchKeyEvent(KeyboardGeometry::numberPad(), KeyboardPageRules::kNumberPad, point, keyState);
}

// The index names a key, not a digit: if the shuffled array starts with "7", key 0 gives "7".
// Indices 10 to 12 give an empty string.
std::string iphoneNumberOther::characterAt(int index) const {
    return index >= 0 && static_cast<size_t>(index) < keyDataArray_.size() ? keyDataArray_[static_cast<size_t>(index)]
                                                                           : std::string();
}

void iphoneNumberOther::showBubble(int index) {
    if (!downKey_ || index < 0 || static_cast<size_t>(index) >= keyDataArray_.size()) {
        return;
    }
    downKey_->setFrame(numberKeyedArr_[static_cast<size_t>(index)]);
    downKey_->setImage(KeyboardPicture::make(Picture::PadPressedDigit));
    // Bounds rather than frame, because the label is placed in the bubble's own coordinates; the
    // bubble's frame has to be set before this.
    downKeyLabel_->setFrame(downKey_->bounds());
    downKeyLabel_->setText(keyDataArray_[static_cast<size_t>(index)]);
    addSubview(downKey_);
}

void iphoneNumberOther::showPressedPicture(const KeyboardKey& key) {
    if (key.role == KeyRole::Delete) {
        clearKey_->setImage(KeyboardPicture::make(Picture::PadPressedDelete));
    }
}

void iphoneNumberOther::functionKeyReleased(const KeyboardKey& key) {
    if (key.role == KeyRole::OrderToggle) {
        switchRandomState();
    }
}

// The toggle is left out because its picture shows the current order, not a press.
void iphoneNumberOther::clearPressedPictures() {
    if (clearKey_) {
        clearKey_->setImage(nullptr);
    }
    clearDonePressedPicture();
}

void iphoneNumberOther::clearDonePressedPicture() {
    if (doneKey_) {
        doneKey_->setImage(nullptr);
    }
}

void iphoneNumberOther::removeBubble() {
    // The view is only detached; downKey_ keeps it for the next press, when showBubble adds it
    // again.
    if (downKey_) {
        downKey_->removeFromSuperview();
    }
}
