#pragma once
// The base of the secure field's own keyboards (the phone numeric pad, the full phone keyboard and the
// tablet keyboard). It holds the typed value, draws random key orders from the kernel's generator, plays
// the key feedback (the click clip and the short vibration), turns touches into key events and offers
// the layouts the key effects they share:
//
// - A touch that begins, moves or ends (a cancelled one is ignored) becomes disposeKeyEvent(point, state)
//   with the state 0, 1 or 2, once per touch in the order of the set. The layouts implement the dispatch
//   and find the key with keyedIndex (the first touch rectangle, in index order, holding the point).
// - enterCharacter, deleteCharacter, pressDone and pressHide carry out a key's effect on the field; the
//   ways pages differ are their parameters. The effects set the field's visible text (one "●" per
//   character), run its inputContentsChanged block and post "vxDelegateTextLength" on the default
//   centre with the new visible text as object.
// - releaseKeys clears the pressed pictures and removes the bubble through the layout's hooks, at once
//   or 0.2 s later on the main queue; the pending removal keeps the keyboard alive.
// - dispatchKeyEvent is the one dispatch of the real layouts: it reads the page's key table and its row
//   of rules (KeyboardPageRules.h) and calls the layout's hooks for what each layout draws.
//
// The field makes its keyboards by class name through KeyboardRegistry: "iPadKeyboardSpaceHD",
// "iPhoneFullSpaceOtherStyle" and "iphoneNumberOther". A layout registers its factory there, and
// initWithDelegate builds it (the constructor must not touch the view's geometry).
//
// A random source that fails never gives a predictable order: getRandomNumber answers none, randomIndex
// an empty list, and randomSourceFailed() stays true; the field then installs no keyboard.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Rect.h"
#include "platform/ui/View.h"

namespace platform {
class AudioPlayer;
class Image;
class ImageView;
class Label;
} // namespace platform

class QuillerUITextField;
class SecureText;
struct KeyboardKey;
struct KeyboardPageRules;

class Keyboard : public platform::View {
public:
    static constexpr const char* kTextLengthNotification = "vxDelegateTextLength";
    // The short vibration of a key press.
    static constexpr uint32_t kVibrationSoundID = 1519;
    static constexpr int kLogoTag = 999999;
    // How long a released key's pressed picture and bubble stay on the pages that keep them.
    static constexpr double kReleaseDelay = 0.2;
    enum KeyState {
        TouchBegan = 0,
        TouchMoved = 1,
        TouchEnded = 2,
    };

    // The ways the pages of the layouts differ, as parameters of the key effects below.
    // When a page refuses a character: once the visible text has exactly maxLength characters, or at
    // least that many.
    enum class RefuseAt {
        Equal,
        AtLeast,
    };
    // What an accepted character announces first.
    enum class Announce {
        NotificationThenBlock,
        BlockThenNotification,
    };
    struct CharacterRule {
        RefuseAt refuseAt;
        Announce order;
        // Whether inputContentsChanged also runs for a refused character (nothing is posted then).
        bool blockWhenRefused;
    };
    // What the delete key does while the value is empty.
    enum class EmptyDelete {
        // Posts "vxDelegateTextLength" with "" and nothing else.
        PostEmptyText,
        // Sets the visible text as for a deletion, runs the block and posts, removing nothing.
        ActWithoutRemoving,
        Nothing,
    };

    // init: takes touches, and holds a new empty value.
    Keyboard();
    // Stops observing; the player, the logo and the value go (the value wipes itself with its last owner).
    ~Keyboard() override;

    // The layout constructor: stores the field as delegate; the layouts build their keys here.
    virtual void initWithDelegate(const std::shared_ptr<QuillerUITextField>& field);

    // The field typed into, held weakly; every setting is read from it at the moment of use.
    std::shared_ptr<QuillerUITextField> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<QuillerUITextField> field) { delegate_ = std::move(field); }
    // The typed value; the field hands its own kept value in here.
    const std::shared_ptr<SecureText>& keyboardValue() const { return keyboardValue_; }
    void setKeyboardValue(std::shared_ptr<SecureText> value) { keyboardValue_ = std::move(value); }
    // The player of the last click.
    const std::shared_ptr<platform::AudioPlayer>& player() const { return player_; }
    const std::shared_ptr<platform::ImageView>& logoView() const { return logoView_; }

    // from + (r mod (to - from + 1)) in 32-bit unsigned arithmetic, r a 32-bit number from the kernel's
    // generator; none when the source fails.
    std::optional<int> getRandomNumber(int from, int to);
    // The items in random order; the given list is emptied. Empty when the source fails.
    std::vector<std::string> randomIndex(std::vector<std::string>& list);
    bool randomSourceFailed() const { return randomSourceFailed_; }

    // System sound 1519 when the field's isVibration is on.
    void vibration();
    // When the field's isSound is on: the clip decoded again, a new player in place of the last one,
    // prepared, looping once (so the clip sounds twice) and started.
    void sound();
    // When the field's visible text is empty: a fresh empty value, then vibration, then sound.
    void changeInputValue();

    // Fills the character data; the layouts override it (the base has none).
    virtual void initKeyData() {}
    // The first key whose touch rectangle holds the point (keyboard space), in index order; -1 for none.
    virtual int keyedIndex(platform::Point point) const;
    // The key dispatch of one touch; each layout implements it.
    virtual void disposeKeyEvent(platform::Point point, int keyState);
    // Switches a layout with a number page to it (the tablet and full phone keyboards).
    virtual void switchLetterOrNumber() {}

    void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;

protected:
    // A character key released: refused by the rule, or appended to the value with one more "●" shown.
    // True when it was entered.
    bool enterCharacter(std::string_view character, const CharacterRule& rule);
    // The delete key released: the value's last character and the visible text's last "●" go (the text
    // is "" when it had fewer than 2), then the block runs and the new text is posted.
    void deleteCharacter(EmptyDelete whenEmpty);
    // The done key released: its pressed picture cleared, the field resigns, then doneButtonAction.
    void pressDone();
    // A hide key released: the field resigns; no block runs.
    void pressHide();
    // A key pressed within the layout's sounding range: sound, then vibration.
    void keyPressFeedback();
    // The end of a release: pressed pictures cleared and bubble removed, at once or after kReleaseDelay.
    void releaseKeys(bool afterDelay);

    // A key rectangle grown by plrspace left and right and by ptbsapce at the top and bottom.
    platform::Rect keyToFock(const platform::Rect& key) const;
    // Adds the brand picture (tag 999999) at the frame, or the given picture in its place.
    void addLogo(const platform::Rect& frame);
    void addLogo(const platform::Rect& frame, std::shared_ptr<const platform::Image> picture);
    // Observes a notification until the keyboard is released.
    void observe(const std::string& name, platform::NotificationCenter::Handler handler);
    // The phone layouts' scale, s = the main screen's width / 320, and whether the screen counts as
    // tall (a phone at least 812 points high).
    static double phoneScalingRatio();
    static bool isTallScreen();
    // A character key's label: the text centred in the black system font of the size, on a clear
    // background, tagged with the key's index, added on top.
    std::shared_ptr<platform::Label> addKeyLabel(const platform::Rect& rect, const std::string& text, int tag,
                                                 double fontSize);
    // Removes the labels tagged `first` to `last` (the pictures keep their places).
    void removeKeyLabels(int first, int last);

    // Hooks of the layouts: the current page's touch rectangles in key-index order, and the pictures of
    // pressed keys and the bubble.
    virtual std::vector<platform::Rect> touchRects() const { return {}; }
    virtual void clearPressedPictures() {}
    virtual void clearDonePressedPicture() {}
    virtual void removeBubble() {}

    // The key dispatch of one touch over a page (its key table, in index order, and its rules):
    // 1. the key under the point (keyedIndex); none: pressed pictures cleared, bubble removed;
    // 2. touch began within the sounding range: the click and the vibration;
    // 3. touch began or moved: a character key clears the pressed pictures and shows its bubble; a key
    //    with a pressed picture removes the bubble and shows it; any other key removes the bubble, and a
    //    page-switch or shift key acts on touch began;
    // 4. release: the character, delete, done or hide effect, or the layout's own for its other keys;
    //    then releaseKeys, at once or delayed by the page's rule.
    void dispatchKeyEvent(const std::vector<KeyboardKey>& keys, const KeyboardPageRules& rules, platform::Point point,
                          int keyState);
    // The dispatch's hooks for the layouts: the character a key types (in the case in force), the bubble
    // of a character key, a function key's pressed picture, a page-switch or shift key on touch began,
    // and a released key that none of the shared effects covers.
    virtual std::string characterAt(int index) const {
        (void)index;
        return std::string();
    }
    virtual void showBubble(int index) { (void)index; }
    virtual void showPressedPicture(const KeyboardKey& key) { (void)key; }
    virtual void switchKeyPressed(const KeyboardKey& key) { (void)key; }
    virtual void functionKeyReleased(const KeyboardKey& key) { (void)key; }
    // A random draw of a keyboard already shown failed (the numeric pad's redraw): one log line, and the
    // field ends editing, forced, as it does when the draw fails at creation.
    void endEditingForFailedRandomSource();

    // The layouts' own state.
    int deviceOrientation = 0;
    bool isPortrait = true;
    int ptbsapce = 0;
    int plrspace = 0;
    double scalingRatio = 1;
    double xRatio = 0;
    double yRatio = 0;
    double xSpace = 0;
    double ySpace = 0;
    double widthRatio = 0;
    double heightRatio = 0;

private:
    void dispatch(const platform::TouchSet& touches, int keyState);
    void announce(QuillerUITextField& field, const std::string& visible, bool block, bool notification, Announce order);

    std::weak_ptr<QuillerUITextField> delegate_;
    std::shared_ptr<SecureText> keyboardValue_;
    std::shared_ptr<platform::AudioPlayer> player_;
    std::shared_ptr<platform::ImageView> logoView_;
    bool randomSourceFailed_ = false;
};

// The keyboards by class name.
using KeyboardRegistry = platform::ClassRegistry<Keyboard>;
