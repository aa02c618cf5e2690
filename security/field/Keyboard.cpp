// The keyboard base: value, random order, feedback, touches and the shared key effects.
#include "security/field/Keyboard.h"

#include "platform/device/AudioPlayer.h"
#include "platform/device/SystemSound.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Touch.h"
#include "security/field/FieldAssets.h"
#include "security/field/KeyboardGeometry.h"
#include "security/field/KeyboardPageRules.h"
#include "security/field/KeyboardPicture.h"
#include "security/field/OCBase64.h"
#include "security/field/QuillerUITextField.h"
#include "security/field/SecureFieldLog.h"
#include "security/field/SecureText.h"
#include "security/field/internal/FieldSettings.h"

namespace {

// Turns touches into edits of a typed value that is kept apart from the dots shown in the field. A
// touch goes through dispatch to the layout's disposeKeyEvent; dispatchKeyEvent then finds the
// key, draws its pressed state and, on release, runs one of the key effects. An effect changes the
// value first, then the visible text, and then tells the field's block and the notification's
// observers. The field is held weakly and locked at each use, so an effect does nothing once it is
// gone. Random orders fail as a whole, never in part.
constexpr const char* kDot = "●";

// The text without its last character (a whole UTF-8 sequence).
std::string withoutLast(const std::string& text) {
    // Steps back over continuation bytes (10xxxxxx) to just after the lead byte, then cuts before
    // it. For two dots, six bytes, end goes from 6 to 4 and the first three bytes remain. An empty
    // text stays empty.
    size_t end = text.size();
    while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end > 0 ? end - 1 : 0);
}

// A length compared with a field setting the way the platform compares them: unsigned.
uint64_t asLength(int setting) {
    // Sign extension makes a negative setting huge: -1 becomes 2^64 - 1, a limit no text reaches.
    return static_cast<uint64_t>(static_cast<int64_t>(setting));
}

} // namespace

Keyboard::Keyboard() : keyboardValue_(SecureText::create()) {
    setUserInteractionEnabled(true);
}

Keyboard::~Keyboard() {
    // The observer key is the same pointer that observe registers. Without this, a later post
    // could run a handler on a destroyed keyboard.
    platform::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

void Keyboard::initWithDelegate(const std::shared_ptr<QuillerUITextField>& field) {
    platform::assertMainThread();
    delegate_ = field;
}

// Random order.

std::optional<int> Keyboard::getRandomNumber(int from, int to) {
    uint32_t r = 0;
    if (!fieldsettings::randomNumber(r)) {
        // Nothing in the class resets this flag, so one failure marks the keyboard for the rest of
        // its life.
        randomSourceFailed_ = true;
        return std::nullopt;
    }
    const auto low = static_cast<uint32_t>(from);
    // Unsigned arithmetic avoids signed overflow and handles negative bounds. From 0 to 9 the span
    // is 10, and r = 27 gives 7; from -2 to 2 it is 5, and r = 4 gives 2. The upper bound must not
    // be below the lower one.
    const uint32_t span = static_cast<uint32_t>(to) - low + 1;
    // A span of the whole 32-bit range wraps to 0; every number is in it then.
    return static_cast<int>(span == 0 ? low + r : low + r % span);
}

std::vector<std::string> Keyboard::randomIndex(std::vector<std::string>& list) {
    std::vector<std::string> result;
    result.reserve(list.size());
    // The count is fixed beforehand because the list shrinks with each draw. From a, b, c the
    // draws 1, 1, 0 give b, c, a. An empty list returns an empty result without a draw, so
    // randomSourceFailed, not emptiness alone, tells a failure.
    const size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        std::optional<int> j = getRandomNumber(0, static_cast<int>(list.size()) - 1);
        if (!j) {
            // Never a partial or predictable order.
            list.clear();
            return {};
        }
        auto at = list.begin() + *j;
        result.push_back(std::move(*at));
        list.erase(at);
    }
    return result;
}

// Feedback.

void Keyboard::vibration() {
    std::shared_ptr<QuillerUITextField> field = delegate();
    if (field && field->isVibration()) {
        platform::SystemSound::play(kVibrationSoundID);
    }
}

void Keyboard::sound() {
    std::shared_ptr<QuillerUITextField> field = delegate();
    if (!field || !field->isSound()) {
        return;
    }
    std::optional<std::vector<uint8_t>> clip = OCBase64::decode(fieldassets::clickSound());
    if (!clip) {
        return;
    }
    // A member holds the player so that it outlives this call. If none can be made, the previous
    // one is already gone.
    player_ = platform::AudioPlayer::make(std::move(*clip));
    if (!player_) {
        return;
    }
    player_->prepareToPlay();
    player_->setNumberOfLoops(1);
    player_->play();
}

void Keyboard::keyPressFeedback() {
    sound();
    vibration();
}

void Keyboard::changeInputValue() {
    platform::assertMainThread();
    std::shared_ptr<QuillerUITextField> field = delegate();
    if (field && field->text().empty()) {
        // Replaces the object rather than clearing it, so another holder of the old value keeps
        // its contents. This brings the value back in line with a field whose visible text was
        // emptied elsewhere.
        keyboardValue_ = SecureText::create();
        vibration();
        sound();
    }
}

// Touches.

int Keyboard::keyedIndex(platform::Point point) const {
    const std::vector<platform::Rect> rects = touchRects();
    // Where rectangles overlap or share an edge, the lowest index wins, so the order of touchRects
    // decides.
    for (size_t i = 0; i < rects.size(); ++i) {
        if (rects[i].contains(point)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void Keyboard::disposeKeyEvent(platform::Point point, int keyState) {
    (void)point;
    (void)keyState;
}

void Keyboard::dispatch(const platform::TouchSet& touches, int keyState) {
    platform::assertMainThread();
    // A key may end editing, and the field may then drop this keyboard.
    std::shared_ptr<View> keep = shared_from_this();
    for (const auto& touch : touches) {
        // The point is in the keyboard's own coordinates, the space touchRects must use too.
        disposeKeyEvent(touch->locationInView(this), keyState);
    }
}

void Keyboard::touchesBegan(const platform::TouchSet& touches, const platform::Event& event) {
    (void)event;
    dispatch(touches, TouchBegan);
}

void Keyboard::touchesMoved(const platform::TouchSet& touches, const platform::Event& event) {
    (void)event;
    dispatch(touches, TouchMoved);
}

void Keyboard::touchesEnded(const platform::TouchSet& touches, const platform::Event& event) {
    (void)event;
    dispatch(touches, TouchEnded);
}

void Keyboard::touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) {
    (void)touches;
    (void)event;
}

// The dispatch.

namespace {

bool actsOnTouchBegan(KeyRole role) {
    // These keys act on the press; on release they fall to functionKeyReleased instead of a shared
    // effect.
    return role == KeyRole::Shift || role == KeyRole::ToLetters || role == KeyRole::ToNumbers ||
           role == KeyRole::ToSymbols;
}

} // namespace

void Keyboard::dispatchKeyEvent(const std::vector<KeyboardKey>& keys, const KeyboardPageRules& rules,
                                platform::Point point, int keyState) {
    platform::assertMainThread();
    const int index = keyedIndex(point);
    // Covers both no key (-1) and an index beyond the key table. Since this comes before the state
    // checks, a finger lifted off the keys types nothing and clears the pictures without the
    // release delay.
    if (index < 0 || static_cast<size_t>(index) >= keys.size()) {
        clearPressedPictures();
        removeBubble();
        return;
    }
    // Copies: a page switch replaces the tables the arguments refer to.
    const KeyboardKey key = keys[static_cast<size_t>(index)];
    const KeyboardPageRules pageRules = rules;
    // Only the touch's start sounds, so sliding across keys stays silent. The range is inclusive:
    // with soundingLast 9, keys 0 to 9 sound and key 10 does not.
    if (keyState == TouchBegan && index <= pageRules.soundingLast) {
        keyPressFeedback();
    }
    if (keyState == TouchBegan || keyState == TouchMoved) {
        // A move runs this too, so the bubble follows the finger. The character entered is the one
        // under it at release, not where the touch began.
        if (key.role == KeyRole::Character) {
            clearPressedPictures();
            showBubble(index);
        } else if (pageRules.showsPressedPicture(key.role)) {
            removeBubble();
            showPressedPicture(key);
        } else {
            removeBubble();
            // Limited to the start of the touch, so a finger sliding over a shift or page key does
            // not trigger it.
            if (keyState == TouchBegan && actsOnTouchBegan(key.role)) {
                switchKeyPressed(key);
            }
        }
        return;
    }
    if (keyState != TouchEnded) {
        return;
    }
    switch (key.role) {
    case KeyRole::Character: {
        const std::string character = characterAt(index);
        // A key without a character enters nothing but still goes through releaseKeys below.
        if (!character.empty()) {
            enterCharacter(character, pageRules.character);
        }
        break;
    }
    case KeyRole::Delete:
        deleteCharacter(pageRules.emptyDelete);
        break;
    case KeyRole::Done:
        pressDone();
        break;
    case KeyRole::Hide:
        pressHide();
        break;
    default:
        functionKeyReleased(key);
        break;
    }
    // Reads the copied rule, so the release follows the page on which the key was handled even if
    // an effect has switched pages.
    releaseKeys(pageRules.delayedRelease);
}

void Keyboard::endEditingForFailedRandomSource() {
    SecureFieldLog::error("The random source of the keyboard failed; editing ends.");
    if (std::shared_ptr<QuillerUITextField> field = delegate()) {
        // Forced, so that the field cannot refuse and keep a keyboard whose draw failed.
        field->endEditing(true);
    }
}

// Key effects.

void Keyboard::announce(QuillerUITextField& field, const std::string& visible, bool block, bool notification,
                        Announce order) {
    auto runBlock = [&] {
        if (block) {
            // A copy: the block may set a new one.
            if (QuillerUITextField::Block changed = field.inputContentsChanged()) {
                changed(field);
            }
        }
    };
    auto post = [&] {
        if (notification) {
            platform::NotificationCenter::defaultCenter().post(kTextLengthNotification, platform::Value(visible));
        }
    };
    // Both steps use the text passed in, not the field's current one. If the block runs first and
    // changes the field, the notification still carries the text from before that change.
    if (order == Announce::NotificationThenBlock) {
        post();
        runBlock();
    } else {
        runBlock();
        post();
    }
}

bool Keyboard::enterCharacter(std::string_view character, const CharacterRule& rule) {
    platform::assertMainThread();
    std::shared_ptr<QuillerUITextField> field = delegate();
    if (!field) {
        return false;
    }
    std::string visible = field->text();
    const uint64_t length = platform::utf16Length(visible);
    const uint64_t most = asLength(field->maxLength());
    // With a limit of 6, six dots are refused under both rules; seven dots are refused only by
    // AtLeast, as Equal matches just the exact length. Each dot is one UTF-16 unit, so the length
    // counts the dots.
    if (rule.refuseAt == RefuseAt::Equal ? length == most : length >= most) {
        announce(*field, visible, rule.blockWhenRefused, false, rule.order);
        return false;
    }
    // setKeyboardValue accepts null, so the value may be missing here.
    if (!keyboardValue_) {
        keyboardValue_ = SecureText::create();
    }
    // The value grows before the text is set and announced, so a block or observer that reads it
    // finds the new character already there.
    keyboardValue_->append(character);
    visible += kDot;
    field->setText(visible);
    announce(*field, visible, true, true, rule.order);
    return true;
}

void Keyboard::deleteCharacter(EmptyDelete whenEmpty) {
    platform::assertMainThread();
    std::shared_ptr<QuillerUITextField> field = delegate();
    if (!field) {
        return;
    }
    // A missing value counts as empty. Of the three rules only ActWithoutRemoving passes this
    // branch, and it goes on to shorten the visible text although the value has nothing to remove.
    if (!keyboardValue_ || keyboardValue_->empty()) {
        if (whenEmpty == EmptyDelete::Nothing) {
            return;
        }
        if (whenEmpty == EmptyDelete::PostEmptyText) {
            announce(*field, "", false, true, Announce::BlockThenNotification);
            return;
        }
    } else {
        keyboardValue_->removeLast();
    }
    const std::string old = field->text();
    // Three dots become two, and a single dot or an empty text becomes empty.
    const std::string visible = platform::utf16Length(old) < 2 ? std::string() : withoutLast(old);
    field->setText(visible);
    announce(*field, visible, true, true, Announce::BlockThenNotification);
}

void Keyboard::pressDone() {
    platform::assertMainThread();
    clearDonePressedPicture();
    std::shared_ptr<QuillerUITextField> field = delegate();
    if (!field) {
        return;
    }
    field->resignFirstResponder();
    // Fetched and run after the field has resigned, so the block sees it no longer editing. The
    // local pointer keeps the field alive while the block runs.
    if (QuillerUITextField::Block done = field->doneButtonAction()) {
        done(*field);
    }
}

void Keyboard::pressHide() {
    platform::assertMainThread();
    if (std::shared_ptr<QuillerUITextField> field = delegate()) {
        field->resignFirstResponder();
    }
}

void Keyboard::releaseKeys(bool afterDelay) {
    if (!afterDelay) {
        clearPressedPictures();
        removeBubble();
        return;
    }
    // The pending block holds the keyboard, which may by then be gone from the field.
    auto self = std::static_pointer_cast<Keyboard>(shared_from_this());
    platform::DispatchQueue::main()->after(kReleaseDelay, [self] {
        self->clearPressedPictures();
        self->removeBubble();
    });
}

// Layout helpers.

platform::Rect Keyboard::keyToFock(const platform::Rect& key) const {
    // Moving the origin by one margin and growing the size by two keeps the key centred. A 30 x 40
    // key at (10, 20) with plrspace 3 and ptbsapce 5 becomes 36 x 50 at (7, 15).
    return platform::Rect(key.origin.x - plrspace, key.origin.y - ptbsapce, key.size.width + 2.0 * plrspace,
                          key.size.height + 2.0 * ptbsapce);
}

void Keyboard::addLogo(const platform::Rect& frame) {
    addLogo(frame, KeyboardPicture::decode(fieldassets::logo(), "logo"));
}

void Keyboard::addLogo(const platform::Rect& frame, std::shared_ptr<const platform::Image> picture) {
    logoView_ = platform::ImageView::create(std::move(picture));
    logoView_->setFrame(frame);
    logoView_->setTag(kLogoTag);
    addSubview(logoView_);
}

void Keyboard::observe(const std::string& name, platform::NotificationCenter::Handler handler) {
    // The last argument ties the registration to this keyboard and must stay the pointer the
    // destructor removes by.
    platform::NotificationCenter::defaultCenter().addObserver(name, platform::Value(), std::move(handler), nullptr,
                                                              static_cast<const void*>(this));
}

double Keyboard::phoneScalingRatio() {
    // A screen 375 points wide gives 375 / 320, about 1.17.
    return platform::Screen::main().bounds().width / KeyboardGeometry::kDesignWidth;
}

bool Keyboard::isTallScreen() {
    // The phone test comes first because a tablet can also exceed 812 points in height.
    return platform::Device::current().idiom() == platform::Device::Idiom::Phone &&
           platform::Screen::main().bounds().height >= 812;
}

std::shared_ptr<platform::Label> Keyboard::addKeyLabel(const platform::Rect& rect, const std::string& text, int tag,
                                                       double fontSize) {
    auto label = platform::Label::create(rect);
    label->setText(text);
    label->setFont(platform::Font::systemFont(fontSize));
    label->setTextColor(platform::Color::black());
    label->setTextAlignment(platform::ParagraphStyle::Alignment::Center);
    label->setBackgroundColor(platform::Color::clear());
    label->setTag(tag);
    addSubview(label);
    return label;
}

void Keyboard::removeKeyLabels(int first, int last) {
    // A copy: removal changes the list.
    const std::vector<std::shared_ptr<platform::View>> views = subviews();
    for (const auto& view : views) {
        // Both ends of the range are included. The type test keeps other views, such as pictures,
        // whose tags fall within the range.
        if (view->tag() >= first && view->tag() <= last && dynamic_cast<platform::Label*>(view.get()) != nullptr) {
            view->removeFromSuperview();
        }
    }
}
