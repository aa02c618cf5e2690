#pragma once
// A small keyboard layout for the secure field's tests and benchmarks, built on the keyboard base the
// way the real layouts are: one page of 24 character keys (digits, a-f, A-F, "#" and "\") in three rows
// of eight, then delete, done and hide. Random order when the field asks for it; feedback on touch
// began over keys 0 to 25 (hide is silent). The page's rule for characters, for delete on an empty value
// and for delayed release is taken from rules() when a layout is made, so a test can play any page.
// Pressed pictures and the bubble are not drawn: the layout writes their steps into events().
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Point.h"
#include "security/field/Keyboard.h"

class TestKeyboardLayout : public Keyboard {
public:
    static constexpr int kCharacterKeys = 24;
    static constexpr int kDeleteKey = 24;
    static constexpr int kDoneKey = 25;
    static constexpr int kHideKey = 26;
    static constexpr double kHeight = 216;

    struct Rules {
        CharacterRule character{RefuseAt::AtLeast, Announce::NotificationThenBlock, false};
        EmptyDelete emptyDelete = EmptyDelete::PostEmptyText;
        bool delayedRelease = false;
    };
    // What the next layout made takes.
    static Rules& rules();
    // The character data in key order, before any random draw.
    static std::vector<std::string> orderedCharacters();

    // Registers the layout under the three class names the field asks for (each layout made records the
    // name), or takes them out again.
    static void registerAll();
    static void unregisterAll();

    explicit TestKeyboardLayout(std::string className) : className_(std::move(className)) {}
    const std::string& className() const { return className_; }

    void initWithDelegate(const std::shared_ptr<QuillerUITextField>& field) override;
    void initKeyData() override;
    void disposeKeyEvent(platform::Point point, int keyState) override;
    void switchLetterOrNumber() override;

    const std::vector<std::string>& keyData() const { return keyData_; }
    // The key of a character (-1 when the page has none), and a key's centre in window points.
    int indexOf(const std::string& character) const;
    platform::Point centreOfKey(int index) const;
    const std::vector<std::string>& events() const { return *events_; }
    // The same steps, readable after the layout is gone.
    std::shared_ptr<const std::vector<std::string>> eventLog() const { return events_; }

protected:
    std::vector<platform::Rect> touchRects() const override;
    void clearPressedPictures() override { events_->push_back("clear pictures"); }
    void clearDonePressedPicture() override { events_->push_back("clear done picture"); }
    void removeBubble() override { events_->push_back("remove bubble"); }

private:
    platform::Rect keyRect(int index) const;

    std::string className_;
    Rules rules_;
    std::vector<std::string> keyData_;
    std::shared_ptr<std::vector<std::string>> events_ = std::make_shared<std::vector<std::string>>();
};
