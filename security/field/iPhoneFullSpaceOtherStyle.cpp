// The full phone keyboard: three pages, shift and the bubble on the shared dispatch.
#include "security/field/iPhoneFullSpaceOtherStyle.h"

#include <cmath>
#include <functional>

#include "platform/foundation/Screen.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "security/field/KeyboardGeometry.h"
#include "security/field/KeyboardPageRules.h"
#include "security/field/KeyboardPicture.h"
#include "security/field/QuillerUITextField.h"

using fieldassets::Picture;
using platform::Rect;

namespace {

// The zero comes last, as on a phone's digit row. The letter page uses the list for keys 0 to 9,
// the number page for its ten digits.
std::vector<std::string> digitRow() {
    return {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
}

// Kept in the order of the letter page's keys: behind the ten digits, Q becomes key 10 and M key
// 35.
std::vector<std::string> capitals() {
    return {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "A", "S", "D",
            "F", "G", "H", "J", "K", "L", "Z", "X", "C", "V", "B", "N", "M"};
}

// There are 32 entries, so they fill keys 0 to 31 and the symbol page's function keys start at 32.
// Adding or removing one would shift the characters against the indices in setFunctionKeyFrame.
std::vector<std::string> symbols() {
    return {"[", "]", "{", "}", "#", "%", "^", "*", "+", "=",  "_", "-", "/", ":", ";", "(",
            ")", "$", "&", "@", ".", ",", "?", "!", "'", "\\", "|", "~", "`", "<", ">", "\""};
}

// Works on its own copy and changes only A to Z, so the digits of the letter page pass through as
// they are and the stored capitals stay capitals.
std::string small(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Keeps the order of the keys: touch rectangle i belongs to key i, and the same index then serves
// the key tables, the labels and the characters.
std::vector<Rect> grown(const std::vector<Rect>& keys, const std::function<Rect(const Rect&)>& grow) {
    std::vector<Rect> rects;
    rects.reserve(keys.size());
    for (const Rect& key : keys) {
        rects.push_back(grow(key));
    }
    return rects;
}

// The result is a reference into the caller's list, or to the static empty string when the index
// is negative or past the end, so it stays valid after the call as long as the list does.
const std::string& at(const std::vector<std::string>& texts, int index) {
    static const std::string none;
    return index >= 0 && static_cast<size_t>(index) < texts.size() ? texts[static_cast<size_t>(index)] : none;
}

// The bubble's sides: the keys at the ends of the two top rows of letters and symbols.
enum class Side { Left, Centre, Right };

// Letters have rows of ten here (0 to 9, 10 to 19), symbols rows of nine (0 to 8, 9 to 17). The
// number page never gets this far, because showBubble deals with it first.
Side bubbleSide(int page, int index) {
    if (page == iPhoneFullSpaceOtherStyle::Letters) {
        return index == 0 || index == 10 ? Side::Left : index == 9 || index == 19 ? Side::Right : Side::Centre;
    }
    return index == 0 || index == 9 ? Side::Left : index == 8 || index == 17 ? Side::Right : Side::Centre;
}

} // namespace

iPhoneFullSpaceOtherStyle::~iPhoneFullSpaceOtherStyle() {
    // A bubble in the window would stay on screen after the keyboard; one on the keyboard goes with it.
    if (downKey_ && downKey_->superview()) {
        downKey_->removeFromSuperview();
    }
}

// The order matters: the ratio comes first, since margins, logo and all three rectangle sets are
// derived from it, and the letter page is drawn last, when its rectangles and characters exist.
void iPhoneFullSpaceOtherStyle::initWithDelegate(const std::shared_ptr<QuillerUITextField>& field) {
    Keyboard::initWithDelegate(field);
    scalingRatio = phoneScalingRatio();
    const double s = scalingRatio;
    // Both margins are cut down to whole units: at a ratio of 1.25 they are 3 (from 3.75) and 6
    // (from 6.25).
    plrspace = static_cast<int>(std::trunc(3 * s));
    ptbsapce = static_cast<int>(std::trunc(5 * s));
    addLogo(KeyboardGeometry::scaled(KeyboardGeometry::kPhoneLogo, s));

    // Growing starts from the scaled rectangles, so the touch rectangles are in the keyboard's own
    // coordinates, not in design units.
    auto grow = [this](const Rect& key) { return keyToFock(key); };
    letterKeyedArr_ = KeyboardGeometry::scaledRects(KeyboardGeometry::fullLetters(), s);
    letterFockArr_ = grown(letterKeyedArr_, grow);
    numberKeyedArr_ = KeyboardGeometry::scaledRects(KeyboardGeometry::fullNumbers(), s);
    numberFockArr_ = grown(numberKeyedArr_, grow);
    symbolKeyedArr_ = KeyboardGeometry::scaledRects(KeyboardGeometry::fullSymbols(), s);
    symbolFockArr_ = grown(symbolKeyedArr_, grow);

    initKeyData();
    initLetterKeyboard();
}

// Builds each list from its fixed order again, so a repeated call does not append the letters
// twice. It changes data only; labels already drawn keep their old text until the page is drawn
// again.
void iPhoneFullSpaceOtherStyle::initKeyData() {
    letterKeyDataArr_ = digitRow();
    fullKeyArr_ = capitals();
    numberKeyDataArr_ = digitRow();
    symbolKeyDataArr_ = symbols();
    std::shared_ptr<QuillerUITextField> field = delegate();
    // Each list is shuffled within itself. The digits on top of the letter page keep their order 1
    // to 0 even then; only the number page's digits are mixed. Without a field everything stays in
    // the fixed order.
    if (field && field->isRoundam()) {
        fullKeyArr_ = randomIndex(fullKeyArr_);
        std::vector<std::string> symbolCopy = symbolKeyDataArr_;
        symbolKeyDataArr_ = randomIndex(symbolCopy);
        std::vector<std::string> numberCopy = numberKeyDataArr_;
        numberKeyDataArr_ = randomIndex(numberCopy);
    }
    // Appended after the shuffle, so the letters land on keys 10 to 35 in their final order and
    // the list has 36 entries.
    letterKeyDataArr_.insert(letterKeyDataArr_.end(), fullKeyArr_.begin(), fullKeyArr_.end());
}

void iPhoneFullSpaceOtherStyle::makeFunctionViews() {
    // clearKey_ stands for the whole set: the views are made together, once, and shared by the
    // three pages. This lets every page's init method call here freely.
    if (clearKey_) {
        return;
    }
    background_ = platform::ImageView::create();
    lowerOrUper_ = platform::ImageView::create();
    lowerOrUper_->setTag(kShiftTag);
    clearKey_ = platform::ImageView::create();
    doneKey_ = platform::ImageView::create();
    letterOrNumberKey_ = platform::ImageView::create();
    letterOrSymbolKey_ = platform::ImageView::create();
    numberOrSymbolKey_ = platform::ImageView::create();
    downKey_ = platform::ImageView::create();
    // The pressed key's bubble is a picture: touches pass through it to the keys it covers while it
    // is still shown after a release.
    downKey_->setUserInteractionEnabled(false);
    downKeyLabel_ = platform::Label::create();
    downKeyLabel_->setTextColor(platform::Color::black());
    downKeyLabel_->setTextAlignment(platform::ParagraphStyle::Alignment::Center);
    downKeyLabel_->setBackgroundColor(platform::Color::clear());
    downKey_->addSubview(downKeyLabel_);
}

// Pages.

void iPhoneFullSpaceOtherStyle::setKeyboardFrame() {
    // The number page has a height of its own, while letters and symbols share one. The frame
    // therefore has to be set again at each page change.
    const bool tall = isTallScreen();
    double height = 0;
    if (keyboardType_ == Numbers) {
        height = tall ? KeyboardGeometry::kFullNumberTallHeight : KeyboardGeometry::kFullNumberHeight;
    } else {
        height = tall ? KeyboardGeometry::kFullTallHeight : KeyboardGeometry::kFullHeight;
    }
    // The keyboard's window keeps its container at the screen's bottom for the height it has.
    setFrame(Rect(0, 0, KeyboardGeometry::kDesignWidth * scalingRatio, height * scalingRatio));
    std::shared_ptr<QuillerUITextField> field = delegate();
    if (std::shared_ptr<platform::View> accessory = field ? field->inputAccessoryView() : nullptr) {
        // The transform is replaced, not added to, so drawing the number page repeatedly does not
        // move the accessory further, and the other pages put it back.
        accessory->setTransform(keyboardType_ == Numbers ? platform::AffineTransform::translation(0, kAccessoryShift)
                                                         : platform::AffineTransform::identity());
    }
}

// Shift is always off after coming back to the letters, whatever it was before. The page type is
// set first because frame, texts and function keys are all chosen from it.
void iPhoneFullSpaceOtherStyle::initLetterKeyboard() {
    keyboardType_ = Letters;
    letterCase_ = 0;
    // Has to come before the next line, which uses the shift view.
    makeFunctionViews();
    lowerOrUper_->setImage(nullptr);
    updateLetterKeyboard();
}

void iPhoneFullSpaceOtherStyle::updateLetterKeyboard() {
    drawPage(Picture::FullLetters, Picture::FullLettersTall, letterKeyedArr_, kLabelFontSize);
}

void iPhoneFullSpaceOtherStyle::initNumberKeyboard() {
    keyboardType_ = Numbers;
    makeFunctionViews();
    updateNumberKeyboard();
}

void iPhoneFullSpaceOtherStyle::updateNumberKeyboard() {
    drawPage(Picture::FullNumbers, Picture::FullNumbersTall, numberKeyedArr_, kNumberLabelFontSize);
}

void iPhoneFullSpaceOtherStyle::initSymbolKeyboard() {
    keyboardType_ = Symbols;
    makeFunctionViews();
    updateSymbolKeyboard();
}

void iPhoneFullSpaceOtherStyle::updateSymbolKeyboard() {
    drawPage(Picture::FullSymbols, Picture::FullSymbolsTall, symbolKeyedArr_, kLabelFontSize);
}

void iPhoneFullSpaceOtherStyle::drawPage(Picture picture, Picture tallPicture, const std::vector<Rect>& rects,
                                         double fontSize) {
    // The frame comes first because the background takes its size from bounds(). Then the views
    // are added from back to front: background, logo, labels, function keys. Old labels are not
    // removed here; the callers do that before drawing.
    setKeyboardFrame();
    background_->setImage(KeyboardPicture::make(isTallScreen() ? tallPicture : picture));
    background_->setFrame(bounds());
    addSubview(background_);
    if (logoView()) {
        addSubview(logoView());
    }
    const std::vector<std::string> texts = shownTexts();
    for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
        setKeyLabel(rects, texts, i);
    }
    setFunctionKeyFrame(rects);
}

void iPhoneFullSpaceOtherStyle::setKeyLabel(const std::vector<Rect>& rects, const std::vector<std::string>& texts,
                                            int index) {
    // The rectangle list is longer than the text list, as it also holds the function keys, so the
    // index is checked against both.
    if (index < 0 || static_cast<size_t>(index) >= rects.size() || static_cast<size_t>(index) >= texts.size()) {
        return;
    }
    const double size = keyboardType_ == Numbers ? kNumberLabelFontSize : kLabelFontSize;
    addKeyLabel(rects[static_cast<size_t>(index)], texts[static_cast<size_t>(index)], index, size);
}

// Function keys are numbered directly behind the characters of their page: from 36 after the 36
// letters and digits, from 10 after the digits, from 32 after the symbols. The same view therefore
// has a different index on each page; delete is 37, 10 or 32.
void iPhoneFullSpaceOtherStyle::setFunctionKeyFrame(const std::vector<Rect>& rects) {
    struct Placed {
        std::shared_ptr<platform::ImageView> view;
        int index;
    };
    std::vector<Placed> placed;
    if (keyboardType_ == Letters) {
        placed = {
            {lowerOrUper_, 36}, {clearKey_, 37}, {letterOrNumberKey_, 38}, {doneKey_, 39}, {letterOrSymbolKey_, 40}};
    } else if (keyboardType_ == Numbers) {
        placed = {{clearKey_, 10}, {doneKey_, 11}, {letterOrNumberKey_, 12}, {numberOrSymbolKey_, 13}};
    } else {
        placed = {{clearKey_, 32}, {doneKey_, 33}, {letterOrSymbolKey_, 34}, {numberOrSymbolKey_, 35}};
    }
    for (const auto& view :
         {lowerOrUper_, clearKey_, doneKey_, letterOrNumberKey_, letterOrSymbolKey_, numberOrSymbolKey_}) {
        // The views are shared, so those the new page does not use must go. From letters to
        // numbers, the shift view and letterOrSymbolKey_ are removed, and numberOrSymbolKey_ is
        // added below.
        bool onPage = false;
        for (const Placed& p : placed) {
            onPage = onPage || p.view == view;
        }
        if (!onPage) {
            view->removeFromSuperview();
        }
    }
    for (const Placed& p : placed) {
        if (static_cast<size_t>(p.index) < rects.size()) {
            p.view->setFrame(rects[static_cast<size_t>(p.index)]);
            addSubview(p.view);
        }
    }
}

void iPhoneFullSpaceOtherStyle::releaseKey() {
    // The range is that of the page still shown, so this must run before an init method changes
    // keyboardType_. Called after a change from symbols to numbers, it would use the shorter
    // number range and leave later symbol labels standing.
    removeKeyLabels(0, keyboardType_ == Letters ? 41 : keyboardType_ == Numbers ? 14 : 36);
}

void iPhoneFullSpaceOtherStyle::releaseletterKey() {
    removeKeyLabels(0, 35);
}

// Toggles against the letter page: from either of the other pages it leads to the letters.
void iPhoneFullSpaceOtherStyle::switchLetterOrNumber() {
    releaseKey();
    if (keyboardType_ == Letters) {
        initNumberKeyboard();
    } else {
        initLetterKeyboard();
    }
}

void iPhoneFullSpaceOtherStyle::switchLetterOrSymbol() {
    releaseKey();
    if (keyboardType_ == Letters) {
        initSymbolKeyboard();
    } else {
        initLetterKeyboard();
    }
}

// Any page but the number page leads to the numbers, so switchKeyPressed calls this only when the
// letters are not shown.
void iPhoneFullSpaceOtherStyle::switchNumberOrSymbol() {
    releaseKey();
    if (keyboardType_ == Numbers) {
        initSymbolKeyboard();
    } else {
        initNumberKeyboard();
    }
}

void iPhoneFullSpaceOtherStyle::switchShiftState() {
    if (keyboardType_ != Letters) {
        return;
    }
    releaseletterKey();
    // Toggled before the redraw, because shownTexts reads it. The redraw goes through
    // updateLetterKeyboard, since initLetterKeyboard would turn shift off again.
    letterCase_ = letterCase_ == 0 ? 1 : 0;
    lowerOrUper_->setImage(letterCase_ == 1 ? KeyboardPicture::make(Picture::FullShiftOn) : nullptr);
    updateLetterKeyboard();
}

// The dispatch.

const std::vector<KeyboardKey>& iPhoneFullSpaceOtherStyle::pageKeys() const {
    // These rectangles are in unscaled design units, unlike those in the keyed and touch arrays;
    // showBubble relies on that and scales them itself.
    return keyboardType_ == Letters   ? KeyboardGeometry::fullLetters()
           : keyboardType_ == Numbers ? KeyboardGeometry::fullNumbers()
                                      : KeyboardGeometry::fullSymbols();
}

std::vector<Rect> iPhoneFullSpaceOtherStyle::touchRects() const {
    return keyboardType_ == Letters ? letterFockArr_ : keyboardType_ == Numbers ? numberFockArr_ : symbolFockArr_;
}

// Gives the labels the same characters characterAt gives for a press. Both must treat shift alike,
// or a key would show one case and enter another.
std::vector<std::string> iPhoneFullSpaceOtherStyle::shownTexts() const {
    if (keyboardType_ == Numbers) {
        return numberKeyDataArr_;
    }
    if (keyboardType_ == Symbols) {
        return symbolKeyDataArr_;
    }
    std::vector<std::string> texts = letterKeyDataArr_;
    if (letterCase_ == 0) {
        for (std::string& text : texts) {
            text = small(text);
        }
    }
    return texts;
}

void iPhoneFullSpaceOtherStyle::disposeKeyEvent(platform::Point point, int keyState) {
    // Rules and key table are picked by the same page type, so they belong together.
    const KeyboardPageRules& rules = keyboardType_ == Letters   ? KeyboardPageRules::kFullLetters
                                     : keyboardType_ == Numbers ? KeyboardPageRules::kFullNumbers
                                                                : KeyboardPageRules::kFullSymbols;
    dispatchKeyEvent(pageKeys(), rules, point, keyState);
}

// Reads the data, not the labels. With shift off, key 10 in the fixed order gives "q"; a function
// key such as 36 is past the list and gives an empty string.
std::string iPhoneFullSpaceOtherStyle::characterAt(int index) const {
    if (keyboardType_ == Numbers) {
        return at(numberKeyDataArr_, index);
    }
    if (keyboardType_ == Symbols) {
        return at(symbolKeyDataArr_, index);
    }
    return letterCase_ == 1 ? at(letterKeyDataArr_, index) : small(at(letterKeyDataArr_, index));
}

void iPhoneFullSpaceOtherStyle::showBubble(int index) {
    // One view serves all bubbles, so the last one is taken away first, also when the new key
    // shows none.
    removeBubble();
    const std::string character = characterAt(index);
    // This also guards the unchecked indexing below: a non-empty character means the index lies
    // within the page's texts, and the rectangle lists reach beyond those.
    if (character.empty() || !downKey_) {
        return;
    }
    const double s = scalingRatio;
    // On the number page the pressed picture covers just the key and stays inside the keyboard,
    // whatever the field's highlight setting is.
    if (keyboardType_ == Numbers) {
        downKey_->setFrame(numberKeyedArr_[static_cast<size_t>(index)]);
        downKey_->setImage(KeyboardPicture::make(Picture::FullNumberPressedDigit));
        downKeyLabel_->setFrame(downKey_->bounds());
        downKeyLabel_->setFont(platform::Font::systemFont(kNumberLabelFontSize));
        downKeyLabel_->setText(character);
        addSubview(downKey_);
        return;
    }
    std::shared_ptr<QuillerUITextField> field = delegate();
    // 0 shows the raised bubble, 1 a highlight of the key's own size, any other value nothing.
    // Without a field the value is 2, so nothing is shown.
    const int mode = field ? field->isHighlightKeybutton() : 2;
    const Rect key = pageKeys()[static_cast<size_t>(index)].rect;
    Rect frame;
    if (mode == 0) {
        // An end key's bubble is aligned with the key's outer edge, 0.5 beyond it, and spreads
        // inwards: a left key starting at x = 3 gets a bubble starting at 2.5. Other bubbles are
        // centred on their key. All of them end at the key's bottom edge and grow upwards.
        const Side side = bubbleSide(keyboardType_, index);
        const double x = side == Side::Left    ? key.minX() - 0.5
                         : side == Side::Right ? key.maxX() + 0.5 - kBubbleWidth
                                               : key.midX() - kBubbleWidth / 2;
        frame = KeyboardGeometry::scaled(Rect(x, key.maxY() - kBubbleHeight, kBubbleWidth, kBubbleHeight), s);
        downKey_->setImage(KeyboardPicture::make(side == Side::Left    ? Picture::FullBubbleLeft
                                                 : side == Side::Right ? Picture::FullBubbleRight
                                                                       : Picture::FullBubbleCentre));
        // The label is placed relative to the bubble, hence the zero origin, and stops short of
        // the bottom so that the character stands in the upper part.
        downKeyLabel_->setFrame(Rect(0, 0, frame.width(), (kBubbleHeight - kBubbleLabelGap) * s));
        downKeyLabel_->setFont(platform::Font::systemFont(kBubbleFontSize));
    } else if (mode == 1) {
        frame = KeyboardGeometry::scaled(key, s);
        downKey_->setImage(KeyboardPicture::make(Picture::FullHighlight));
        downKeyLabel_->setFrame(Rect(0, 0, frame.width(), frame.height()));
        downKeyLabel_->setFont(platform::Font::systemFont(kLabelFontSize));
    } else {
        return;
    }
    downKeyLabel_->setText(character);
    std::shared_ptr<platform::Window> window = this->window();
    if (!window) {
        // Not on screen: the bubble stays with the keyboard.
        downKey_->setFrame(frame);
        addSubview(downKey_);
        return;
    }
    // Lifted into the window, above the keyboard's top edge; the keyboard stands at the screen's bottom.
    const double height = isTallScreen() ? KeyboardGeometry::kFullTallHeight : KeyboardGeometry::kFullHeight;
    // Turns keyboard coordinates into window coordinates. If the screen is 800 high and the scaled
    // keyboard 300, a frame at y = 50 moves to 550, and one with a negative y ends up above the
    // keyboard. The number page's height plays no part, as that page has returned already.
    frame.origin.y += platform::Screen::main().bounds().height - height * s;
    downKey_->setFrame(frame);
    window->addSubview(downKey_);
}

void iPhoneFullSpaceOtherStyle::showPressedPicture(const KeyboardKey& key) {
    if (key.role != KeyRole::Delete) {
        return;
    }
    clearKey_->setImage(KeyboardPicture::make(keyboardType_ == Letters   ? Picture::FullLettersPressedDelete
                                              : keyboardType_ == Numbers ? Picture::FullNumbersPressedDelete
                                                                         : Picture::FullSymbolsPressedDelete));
}

void iPhoneFullSpaceOtherStyle::switchKeyPressed(const KeyboardKey& key) {
    // The role names the destination, but each switch method toggles between two pages, so the
    // right one depends on the current page. To reach the numbers from the symbols takes
    // switchNumberOrSymbol; switchLetterOrNumber would end at the letters.
    switch (key.role) {
    case KeyRole::Shift:
        switchShiftState();
        break;
    case KeyRole::ToNumbers:
        if (keyboardType_ == Letters) {
            switchLetterOrNumber();
        } else {
            switchNumberOrSymbol();
        }
        break;
    case KeyRole::ToLetters:
        if (keyboardType_ == Numbers) {
            switchLetterOrNumber();
        } else {
            switchLetterOrSymbol();
        }
        break;
    case KeyRole::ToSymbols:
        if (keyboardType_ == Letters) {
            switchLetterOrSymbol();
        } else {
            switchNumberOrSymbol();
        }
        break;
    default:
        break;
    }
}

void iPhoneFullSpaceOtherStyle::clearPressedPictures() {
    // The views exist only once a page has been set up, so the pointer is checked. A null image is
    // the key's state at rest.
    if (clearKey_) {
        clearKey_->setImage(nullptr);
    }
    clearDonePressedPicture();
}

void iPhoneFullSpaceOtherStyle::clearDonePressedPicture() {
    if (doneKey_) {
        doneKey_->setImage(nullptr);
    }
}

void iPhoneFullSpaceOtherStyle::removeBubble() {
    if (downKey_) {
        // Works wherever showBubble put the view, in the window or on the keyboard. The view
        // itself is kept for the next press.
        downKey_->removeFromSuperview();
    }
}
