#pragma once
// The full phone keyboard of the secure field (passwordKeyboardType 0): a letter page (the digit row
// "1" to "0" over the 26 letters, small unless shift is on), a number page and a symbol page, with
// delete, done and hide keys on each and page-switch keys that act on touch began. Built for a
// 320-point-wide screen and scaled by s = screen width / 320; touch rectangles are the keys grown by
// trunc(3s) sideways and trunc(5s) up and down. With the field's isRoundam the letters, the symbols and
// the number page are shuffled, each on its own, once at creation; the digit row never is.
//
// The pressed key shows as a bubble rising above the key (isHighlightKeybutton 0), in the keyboard's
// window so that it can pass the keyboard's top edge, or over the key (1); on the number page always
// over the key. On the number page the field's accessory view moves 42 points down.
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Rect.h"
#include "security/field/FieldAssets.h"
#include "security/field/Keyboard.h"

namespace platform {
class ImageView;
class Label;
} // namespace platform

class iPhoneFullSpaceOtherStyle : public Keyboard {
public:
    // keyboardType
    enum Page {
        Letters = 0,
        Numbers = 1,
        Symbols = 2,
    };
    static constexpr int kShiftTag = 36;
    static constexpr double kLabelFontSize = 23;
    static constexpr double kNumberLabelFontSize = 25;
    static constexpr double kBubbleFontSize = 30;
    // The bubble, in design points: its size and the part of its height below the character's label.
    static constexpr double kBubbleWidth = 52;
    static constexpr double kBubbleHeight = 89;
    static constexpr double kBubbleLabelGap = 45;
    // How far the field's accessory view moves down on the number page, in points.
    static constexpr double kAccessoryShift = 42;

    // Takes a bubble still in the keyboard's window out with the keyboard.
    ~iPhoneFullSpaceOtherStyle() override;

    // Scale, logo, the three pages' rectangles and touch rectangles, initKeyData, then the letter page.
    void initWithDelegate(const std::shared_ptr<QuillerUITextField>& field) override;
    void initKeyData() override;
    void disposeKeyEvent(platform::Point point, int keyState) override;

    // Page switches (each removes the current page's labels first): letters <-> numbers, letters <->
    // symbols, numbers <-> symbols. Back on the letter page shift is off.
    void switchLetterOrNumber() override;
    void switchLetterOrSymbol();
    void switchNumberOrSymbol();
    // Shift on the letter page: the labels go, letterCase toggles (its picture shows while on), and the
    // page is drawn again.
    void switchShiftState();

    // The frame for the current page (274s high, 232s on numbers; 294s and 252s on a tall screen) and
    // the accessory view's transform.
    void setKeyboardFrame();
    void initLetterKeyboard();
    void updateLetterKeyboard();
    void initNumberKeyboard();
    void updateNumberKeyboard();
    void initSymbolKeyboard();
    void updateSymbolKeyboard();
    void setKeyLabel(const std::vector<platform::Rect>& rects, const std::vector<std::string>& texts, int index);
    // Places the current page's function views on their rectangles; the others leave the keyboard.
    void setFunctionKeyFrame(const std::vector<platform::Rect>& rects);
    // Removes the current page's labels (tags 0 to 41, 0 to 14 or 0 to 36).
    void releaseKey();
    // Removes the 36 labels of the letter page.
    void releaseletterKey();

    int keyboardType() const { return keyboardType_; }
    int letterCase() const { return letterCase_; }
    const std::vector<std::string>& letterKeyDataArr() const { return letterKeyDataArr_; }
    const std::vector<std::string>& numberKeyDataArr() const { return numberKeyDataArr_; }
    const std::vector<std::string>& symbolKeyDataArr() const { return symbolKeyDataArr_; }
    // Key and touch rectangles in points, in key-index order.
    const std::vector<platform::Rect>& letterKeyedArr() const { return letterKeyedArr_; }
    const std::vector<platform::Rect>& letterFockArr() const { return letterFockArr_; }
    const std::vector<platform::Rect>& numberKeyedArr() const { return numberKeyedArr_; }
    const std::vector<platform::Rect>& numberFockArr() const { return numberFockArr_; }
    const std::vector<platform::Rect>& symbolKeyedArr() const { return symbolKeyedArr_; }
    const std::vector<platform::Rect>& symbolFockArr() const { return symbolFockArr_; }
    // The picture views: shift, delete, done and the bubble.
    const std::shared_ptr<platform::ImageView>& lowerOrUper() const { return lowerOrUper_; }
    const std::shared_ptr<platform::ImageView>& clearKey() const { return clearKey_; }
    const std::shared_ptr<platform::ImageView>& doneKey() const { return doneKey_; }
    const std::shared_ptr<platform::ImageView>& downKey() const { return downKey_; }

protected:
    std::vector<platform::Rect> touchRects() const override;
    void clearPressedPictures() override;
    void clearDonePressedPicture() override;
    void removeBubble() override;
    std::string characterAt(int index) const override;
    void showBubble(int index) override;
    void showPressedPicture(const KeyboardKey& key) override;
    void switchKeyPressed(const KeyboardKey& key) override;

private:
    // The current page's key table, and its texts as the labels show them.
    const std::vector<KeyboardKey>& pageKeys() const;
    std::vector<std::string> shownTexts() const;
    void makeFunctionViews();
    void drawPage(fieldassets::Picture picture, fieldassets::Picture tallPicture,
                  const std::vector<platform::Rect>& rects, double fontSize);

    int keyboardType_ = Letters;
    int letterCase_ = 0;
    std::vector<std::string> letterKeyDataArr_;
    std::vector<std::string> numberKeyDataArr_;
    std::vector<std::string> symbolKeyDataArr_;
    std::vector<std::string> fullKeyArr_;
    std::vector<platform::Rect> letterKeyedArr_;
    std::vector<platform::Rect> letterFockArr_;
    std::vector<platform::Rect> numberKeyedArr_;
    std::vector<platform::Rect> numberFockArr_;
    std::vector<platform::Rect> symbolKeyedArr_;
    std::vector<platform::Rect> symbolFockArr_;
    std::shared_ptr<platform::ImageView> background_;
    std::shared_ptr<platform::ImageView> lowerOrUper_;
    std::shared_ptr<platform::ImageView> clearKey_;
    std::shared_ptr<platform::ImageView> doneKey_;
    std::shared_ptr<platform::ImageView> letterOrNumberKey_;
    std::shared_ptr<platform::ImageView> letterOrSymbolKey_;
    std::shared_ptr<platform::ImageView> numberOrSymbolKey_;
    std::shared_ptr<platform::ImageView> downKey_;
    std::shared_ptr<platform::Label> downKeyLabel_;
};
