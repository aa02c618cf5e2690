// The tablet keyboard: two fixed geometries chosen by orientation, three pages and shift on the shared
// dispatch.
#include "security/field/iPadKeyboardSpaceHD.h"

#include "platform/foundation/Device.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "security/field/FieldAssets.h"
#include "security/field/KeyboardGeometry.h"
#include "security/field/KeyboardPageRules.h"
#include "security/field/KeyboardPicture.h"
#include "security/field/QuillerUITextField.h"

using fieldassets::Picture;
using platform::Device;
using platform::Rect;

namespace {

// Positions in a page's key table. Keys 0 to 25 carry characters and 26 to 30 are function keys;
// 27 and 29, delete and done, are recognised by their role instead.
constexpr int kShiftKey = 26;
constexpr int kSwitchKey = 28;
constexpr int kWideKey = 30;
constexpr int kLastCharacter = 25;

// Ten digits and half of the 32 symbols make the 26 characters of a page.
std::vector<std::string> digits() {
    return {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
}

// The 32 symbols of the number page (the first 16) and the symbol page (the last 16), in the order
// they are shuffled in.
std::vector<std::string> symbols() {
    return {"!", "@", "#", "$", "%", "^",  "&", "*", "(", ")", "-", "_", "+",  "=", "`", "~",
            "]", "<", ">", ":", ";", "\"", "'", ",", ".", "?", "{", "/", "\\", "|", "[", "}"};
}

// Changes ASCII capitals only; digits and symbols come back as they are.
std::string small(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The factor 1 keeps the rectangles as the table has them, as each orientation has a table of its
// own.
std::vector<Rect> rectsOf(const std::vector<KeyboardKey>& keys) {
    return KeyboardGeometry::scaledRects(keys, 1);
}

} // namespace

iPadKeyboardSpaceHD::iPadKeyboardSpaceHD() {
    // Landscape holds until orientationChanged() has something better to go by.
    isPortrait = false;
}

iPadKeyboardSpaceHD::~iPadKeyboardSpaceHD() {
    // Ends only what initWithDelegate() began, so that the begin and end calls stay paired.
    if (generatesOrientation_) {
        Device::current().endGeneratingDeviceOrientationNotifications();
    }
}

void iPadKeyboardSpaceHD::initWithDelegate(const std::shared_ptr<QuillerUITextField>& field) {
    Keyboard::initWithDelegate(field);
    addLogo(Rect(), nullptr);

    // Mind the suffixes: the lists ending in P_ hold the wide geometry and those ending in L_ the
    // narrow one. showViewWithOrientation() picks them accordingly, so swapping only one side
    // would put the labels off their keys.
    letterKeyedArrP_ = rectsOf(KeyboardGeometry::tabletLetters(true));
    letterFockArrP_ = letterKeyedArrP_;
    letterKeyedArrL_ = rectsOf(KeyboardGeometry::tabletLetters(false));
    letterFockArrL_ = letterKeyedArrL_;

    background_ = platform::ImageView::create();
    numberOrSymbolKey_ = platform::ImageView::create();
    clearKey_ = platform::ImageView::create();
    letterOrNumberKey_ = platform::ImageView::create();
    doneKey_ = platform::ImageView::create();
    downKey_ = platform::ImageView::create();
    // The pressed key's bubble is a picture: touches pass through it to the keys it covers while it
    // is still shown after a release.
    downKey_->setUserInteractionEnabled(false);
    downKeyLabel_ = platform::Label::create();
    downKeyLabel_->setFont(platform::Font::systemFont(kLabelFontSize));
    downKeyLabel_->setTextColor(platform::Color::black());
    downKeyLabel_->setTextAlignment(platform::ParagraphStyle::Alignment::Center);
    downKeyLabel_->setBackgroundColor(platform::Color::clear());
    // The label is a child of the bubble, so moving or removing the bubble takes the character
    // along.
    downKey_->addSubview(downKeyLabel_);
    spaceKey_ = platform::ImageView::create();
    spaceKey_->setTag(kSpaceKeyTag);

    // Draws the key order once for the life of the keyboard; changing the page or turning the
    // device keeps it.
    initKeyData();

    // Only the setting 1 follows the device, so only then are its notifications switched on and
    // observed.
    if (field && field->orientation() == 1) {
        Device::current().beginGeneratingDeviceOrientationNotifications();
        generatesOrientation_ = true;
        observe(Device::kOrientationDidChangeNotification,
                [this](const platform::Notification&) { orientationChanged(); });
    }
    // The first layout. It comes last because it uses the views, the rectangles and the character
    // lists set up above without checking the views.
    orientationChanged();
}

void iPadKeyboardSpaceHD::initKeyData() {
    letterKeyDataArr_ = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "A", "S", "D",
                         "F", "G", "H", "J", "K", "L", "Z", "X", "C", "V", "B", "N", "M"};
    std::vector<std::string> numbers = digits();
    std::vector<std::string> marks = symbols();
    std::shared_ptr<QuillerUITextField> field = delegate();
    if (field && field->isRoundam()) {
        // Letters, digits and symbols are shuffled separately, so a letter never leaves the letter
        // page. The symbols are shuffled as one list of 32 before it is split, so a symbol may
        // land on either page.
        letterKeyDataArr_ = randomIndex(letterKeyDataArr_);
        numbers = randomIndex(numbers);
        marks = randomIndex(marks);
    }
    // Both pages start with the same digits in the same order, so these keys do not change when
    // switching between them.
    numberKeyDataArr_ = numbers;
    symbolKeyDataArr_ = numbers;
    // A failed draw leaves the lists short; the field then drops the keyboard.
    const size_t half = marks.size() / 2;
    // With all 32 symbols, half is 16 and each page gets 10 + 16 = 26 entries, one for each of the
    // keys 0 to 25.
    numberKeyDataArr_.insert(numberKeyDataArr_.end(), marks.begin(), marks.begin() + static_cast<long>(half));
    symbolKeyDataArr_.insert(symbolKeyDataArr_.end(), marks.begin() + static_cast<long>(half), marks.end());
}

// Orientation.

void iPadKeyboardSpaceHD::orientationChanged() {
    std::shared_ptr<QuillerUITextField> field = delegate();
    // The setting 0 means always landscape, 2 always portrait and 1 as the device is held. A field
    // that is gone counts as 0, and any other value leaves the choice as it was.
    const int orientation = field ? field->orientation() : 0;
    if (orientation == 0) {
        isPortrait = false;
    } else if (orientation == 2) {
        isPortrait = true;
    } else if (orientation == 1) {
        const Device::Orientation held = Device::current().orientation();
        if (held == Device::Orientation::Portrait || held == Device::Orientation::PortraitUpsideDown) {
            isPortrait = true;
            // Remembered for the times when the device reports neither an upright nor a landscape
            // position: held in landscape and then laid flat, the keyboard stays in landscape.
            deviceOrientation = static_cast<int>(held);
        } else if (held == Device::Orientation::LandscapeLeft || held == Device::Orientation::LandscapeRight) {
            isPortrait = false;
            deviceOrientation = static_cast<int>(held);
        } else if (deviceOrientation != 0) {
            // Lying flat, or not known: the last upright or landscape choice.
            const auto remembered = static_cast<Device::Orientation>(deviceOrientation);
            isPortrait =
                remembered == Device::Orientation::Portrait || remembered == Device::Orientation::PortraitUpsideDown;
        }
    }
    // Runs on every call, even when the orientation is the same, so the page is always drawn anew.
    showViewWithOrientation();
}

void iPadKeyboardSpaceHD::showViewWithOrientation() {
    // The frame is set first because the background below takes its size from bounds().
    setFrame(isPortrait ? KeyboardGeometry::kTabletNarrowFrame : KeyboardGeometry::kTabletWideFrame);
    letterKeyedArr_ = isPortrait ? letterKeyedArrL_ : letterKeyedArrP_;
    letterFockArr_ = isPortrait ? letterFockArrL_ : letterFockArrP_;
    background_->setImage(
        KeyboardPicture::make(isPortrait ? Picture::TabletPortraitBackground : Picture::TabletLandscapeBackground));
    background_->setFrame(bounds());
    if (logoView()) {
        logoView()->setImage(
            KeyboardPicture::make(isPortrait ? Picture::TabletPortraitLogo : Picture::TabletLandscapeLogo));
    }
    downKey_->setImage(
        KeyboardPicture::make(isPortrait ? Picture::TabletPortraitHighlight : Picture::TabletLandscapeHighlight));
    // The old labels stand at the other orientation's places, so they go before the page is drawn
    // again.
    releaseKey();
    if (keyboardType_ == Symbols) {
        initSymbolKeyboard();
    } else if (keyboardType_ == Numbers) {
        initNumberKeyboard();
    } else {
        // initLetterKeyboard() resets the case, so shift is noted first and then switched back on;
        // from the reset state, one switch leads to capitals.
        const bool shifted = letterCase_ == 1;
        initLetterKeyboard();
        if (shifted) {
            switchShiftState();
        }
    }
}

// Pages.

void iPadKeyboardSpaceHD::initLetterKeyboard() {
    keyboardType_ = Letters;
    letterCase_ = 0;
    // Without pictures of their own these keys show the marks in the background, which was drawn
    // from the letter page.
    for (const auto& view : {numberOrSymbolKey_, clearKey_, letterOrNumberKey_, doneKey_, spaceKey_}) {
        view->setImage(nullptr);
    }
    updateLetterKeyboard();
}

void iPadKeyboardSpaceHD::updateLetterKeyboard() {
    drawPage();
}

void iPadKeyboardSpaceHD::initNumberKeyboard() {
    keyboardType_ = Numbers;
    // Key 26 is shift in the background, so its cap is covered by "#+=" here, and key 28 by "ABC".
    numberOrSymbolKey_->setImage(
        KeyboardPicture::make(isPortrait ? Picture::TabletPortraitToSymbols : Picture::TabletLandscapeToSymbols));
    letterOrNumberKey_->setImage(
        KeyboardPicture::make(isPortrait ? Picture::TabletPortraitToLetters : Picture::TabletLandscapeToLetters));
    for (const auto& view : {clearKey_, doneKey_, spaceKey_}) {
        view->setImage(nullptr);
    }
    updateNumberKeyboard();
}

void iPadKeyboardSpaceHD::updateNumberKeyboard() {
    drawPage();
}

void iPadKeyboardSpaceHD::initSymbolKeyboard() {
    keyboardType_ = Symbols;
    // From this page key 26 leads back to the numbers, so it shows "123".
    numberOrSymbolKey_->setImage(
        KeyboardPicture::make(isPortrait ? Picture::TabletPortraitToNumbers : Picture::TabletLandscapeToNumbers));
    letterOrNumberKey_->setImage(
        KeyboardPicture::make(isPortrait ? Picture::TabletPortraitToLetters : Picture::TabletLandscapeToLetters));
    updateSymbolKeyboard();
}

void iPadKeyboardSpaceHD::updateSymbolKeyboard() {
    drawPage();
}

void iPadKeyboardSpaceHD::drawPage() {
    // Views are added from back to front: the ground, the key pictures, the padlock and at last
    // the labels. The padlock comes after spaceKey_ so that it stays visible on the pressed wide
    // key.
    addSubview(background_);
    for (const auto& view : {numberOrSymbolKey_, clearKey_, letterOrNumberKey_, doneKey_, spaceKey_}) {
        addSubview(view);
    }
    if (logoView()) {
        addSubview(logoView());
    }
    const std::vector<std::string>& data = keyboardType_ == Letters   ? letterKeyDataArr_
                                           : keyboardType_ == Numbers ? numberKeyDataArr_
                                                                      : symbolKeyDataArr_;
    // A copy, since the stored letters stay capitals and are made small only for showing.
    std::vector<std::string> texts = data;
    if (keyboardType_ == Letters && letterCase_ == 0) {
        for (std::string& text : texts) {
            text = small(text);
        }
    }
    // The index doubles as the label's number, by which releaseKey() removes it later.
    for (int i = 0; i <= kLastCharacter; ++i) {
        setKeyLabel(letterKeyedArr_, texts, i);
    }
    setFunctionKeyFrame(letterKeyedArr_);
}

void iPadKeyboardSpaceHD::setKeyLabel(const std::vector<Rect>& rects, const std::vector<std::string>& texts,
                                      int index) {
    // A list left short by a failed shuffle leaves keys without a label instead of being read past
    // its end.
    if (index < 0 || static_cast<size_t>(index) >= rects.size() || static_cast<size_t>(index) >= texts.size()) {
        return;
    }
    addKeyLabel(rects[static_cast<size_t>(index)], texts[static_cast<size_t>(index)], index, kLabelFontSize);
}

void iPadKeyboardSpaceHD::setFunctionKeyFrame(const std::vector<Rect>& rects) {
    // Index 30 is the highest one used below, so at least 31 rectangles are needed; with fewer, no
    // key is moved.
    if (rects.size() <= kWideKey) {
        return;
    }
    numberOrSymbolKey_->setFrame(rects[26]);
    clearKey_->setFrame(rects[27]);
    letterOrNumberKey_->setFrame(rects[28]);
    doneKey_->setFrame(rects[29]);
    spaceKey_->setFrame(rects[30]);
    if (logoView()) {
        logoView()->setFrame(rects[30]);
    }
}

void iPadKeyboardSpaceHD::releaseKey() {
    // Takes away all character labels. The page switches call it before they draw, so that old
    // texts do not remain with the new ones.
    removeKeyLabels(0, kLastCharacter);
}

void iPadKeyboardSpaceHD::switchLetterOrNumber() {
    releaseKey();
    // Both the number and the symbol page lead back to the letters, where shift is off again.
    if (keyboardType_ == Letters) {
        initNumberKeyboard();
    } else {
        initLetterKeyboard();
    }
}

void iPadKeyboardSpaceHD::switchNumberOrSymbol() {
    releaseKey();
    // Reached through key 26 only when the letter page is not showing, so the other branch means
    // going from symbols to numbers.
    if (keyboardType_ == Numbers) {
        initSymbolKeyboard();
    } else {
        initNumberKeyboard();
    }
}

void iPadKeyboardSpaceHD::switchShiftState() {
    if (keyboardType_ != Letters) {
        return;
    }
    releaseKey();
    letterCase_ = letterCase_ == 0 ? 1 : 0;
    // With shift off, the overlay is emptied and the plain shift key of the background shows
    // again.
    numberOrSymbolKey_->setImage(letterCase_ == 1 ? KeyboardPicture::make(isPortrait ? Picture::TabletPortraitShiftOn
                                                                                     : Picture::TabletLandscapeShiftOn)
                                                  : nullptr);
    updateLetterKeyboard();
}

// The dispatch.

const std::vector<KeyboardKey>& iPadKeyboardSpaceHD::pageKeys() const {
    // Touches are matched against the page's own table, while the labels and pictures are placed
    // by the letter page's rectangles. The three tables must therefore agree on where each key
    // lies.
    const bool wide = !isPortrait;
    return keyboardType_ == Letters   ? KeyboardGeometry::tabletLetters(wide)
           : keyboardType_ == Numbers ? KeyboardGeometry::tabletNumbers(wide)
                                      : KeyboardGeometry::tabletSymbols(wide);
}

void iPadKeyboardSpaceHD::disposeKeyEvent(platform::Point point, int keyState) {
    dispatchKeyEvent(pageKeys(), KeyboardPageRules::kTablet, point, keyState);
}

std::string iPadKeyboardSpaceHD::characterAt(int index) const {
    const std::vector<std::string>& data = keyboardType_ == Letters   ? letterKeyDataArr_
                                           : keyboardType_ == Numbers ? numberKeyDataArr_
                                                                      : symbolKeyDataArr_;
    // Gives an empty text for the function keys 26 to 30 and for keys that a short list does not
    // fill.
    if (index < 0 || static_cast<size_t>(index) >= data.size()) {
        return std::string();
    }
    const std::string& text = data[static_cast<size_t>(index)];
    // The same rule as in drawPage(), so the character matches the label: key 0 of an unshuffled
    // letter page gives "q", and "Q" with shift on.
    return keyboardType_ == Letters && letterCase_ == 0 ? small(text) : text;
}

void iPadKeyboardSpaceHD::showBubble(int index) {
    const std::string character = characterAt(index);
    // A negative index has already given an empty character, so the cast to an unsigned size sees
    // only valid values.
    if (character.empty() || static_cast<size_t>(index) >= letterKeyedArr_.size()) {
        return;
    }
    downKey_->setFrame(letterKeyedArr_[static_cast<size_t>(index)]);
    // The label lives inside the bubble, so it takes the bubble's bounds, which start at zero, and
    // not its frame.
    downKeyLabel_->setFrame(downKey_->bounds());
    downKeyLabel_->setText(character);
    addSubview(downKey_);
}

void iPadKeyboardSpaceHD::showPressedPicture(const KeyboardKey& key) {
    // Only these three keys have a pressed picture here; the switching keys show their effect by
    // changing the page.
    switch (key.role) {
    case KeyRole::Delete:
        clearKey_->setImage(KeyboardPicture::make(isPortrait ? Picture::TabletPortraitPressedDelete
                                                             : Picture::TabletLandscapePressedDelete));
        break;
    case KeyRole::Done:
        doneKey_->setImage(KeyboardPicture::make(isPortrait ? Picture::TabletPortraitPressedDone
                                                            : Picture::TabletLandscapePressedDone));
        break;
    case KeyRole::Wide:
        spaceKey_->setImage(KeyboardPicture::make(isPortrait ? Picture::TabletPortraitPressedWide
                                                             : Picture::TabletLandscapePressedWide));
        break;
    default:
        break;
    }
}

void iPadKeyboardSpaceHD::switchKeyPressed(const KeyboardKey& key) {
    // Key 26 has two jobs: shift on the letter page, and the switch between numbers and symbols on
    // the other two.
    if (key.index == kShiftKey) {
        if (keyboardType_ == Letters) {
            switchShiftState();
        } else {
            switchNumberOrSymbol();
        }
    } else if (key.index == kSwitchKey) {
        switchLetterOrNumber();
    }
}

void iPadKeyboardSpaceHD::clearPressedPictures() {
    // Emptying the overlays brings back the caps of the background. The check lets this run before
    // initWithDelegate() has made the views.
    for (const auto& view : {clearKey_, doneKey_, spaceKey_}) {
        if (view) {
            view->setImage(nullptr);
        }
    }
}

void iPadKeyboardSpaceHD::clearDonePressedPicture() {
    // Touches the done key alone, so a delete or wide key still shown as pressed keeps its
    // picture.
    if (doneKey_) {
        doneKey_->setImage(nullptr);
    }
}

void iPadKeyboardSpaceHD::removeBubble() {
    // The bubble is only taken off the keyboard, not destroyed; showBubble() puts the same view
    // back for the next key.
    if (downKey_) {
        downKey_->removeFromSuperview();
    }
}
