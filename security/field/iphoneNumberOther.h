#pragma once
// The phone numeric pad of the secure field (passwordKeyboardType 1): digits 1 2 3 / 4 5 6 / 7 8 9 over
// delete 0 done, or the ten digits in a random order drawn at creation when the field's isRoundam is
// set, and a toggle key (12) in the strip above the grid that switches between a new random order and
// the ordered pad. Built for a 320-point-wide screen and scaled by s = screen width / 320; touch
// rectangles are the keys grown by trunc(2s) sideways and trunc(3s) up and down. The pressed digit shows
// in place only when the field's isHighlightKeybutton is 0 or 1.
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Rect.h"
#include "security/field/Keyboard.h"

namespace platform {
class ImageView;
class Label;
} // namespace platform

class iphoneNumberOther : public Keyboard {
public:
    static constexpr int kDeleteKey = 10;
    static constexpr int kDoneKey = 11;
    static constexpr int kToggleKey = 12;
    // The function keys' picture views carry their key indices as tags.
    static constexpr int kClearKeyTag = 10;
    static constexpr int kDoneKeyTag = 11;
    static constexpr int kRandomKeyTag = 12;
    static constexpr double kLabelFontSize = 26;

    // Scale and frame (262s high, 282s on a tall screen) with the background, the logo, the 13 keys and
    // their touch rectangles, the function views, the highlight when it is wanted, then initKeyData and
    // initNumberKeyboard.
    void initWithDelegate(const std::shared_ptr<QuillerUITextField>& field) override;
    // "0" to "9" by index, or in a random order (order 0) when the field's isRoundam is set; the toggle
    // shows the state.
    void initKeyData() override;
    void disposeKeyEvent(platform::Point point, int keyState) override;

    // Pressed pictures cleared, the ten labels drawn, the function keys placed.
    void initNumberKeyboard();
    // Background, logo and function views added again, then the labels.
    void updateNumberKeyboard();
    // Key 12 released: the order flips, to a new random order of the current digits or to "0" to "9",
    // and the pad is redrawn. A failing random source ends editing (the pad never shows a partial order).
    void switchRandomState();
    // The label of key `index`: text `index` at rectangle `index`, tagged `index`.
    void setKeyLabel(const std::vector<platform::Rect>& rects, const std::vector<std::string>& texts, int index);
    // Places delete, done and the toggle on their rectangles.
    void setFunctionKeyFrame(const std::vector<platform::Rect>& rects);
    // Removes the digit labels (tags 0 to 9).
    void releaseKey();

    const std::vector<std::string>& keyDataArray() const { return keyDataArray_; }
    // 1 ordered, 0 random.
    int order() const { return order_; }
    // Key and touch rectangles in points, in key-index order.
    const std::vector<platform::Rect>& numberKeyedArr() const { return numberKeyedArr_; }
    const std::vector<platform::Rect>& numberFockArr() const { return numberFockArr_; }
    // The picture views: delete, done, the toggle and the highlight (none unless it is wanted).
    const std::shared_ptr<platform::ImageView>& clearKey() const { return clearKey_; }
    const std::shared_ptr<platform::ImageView>& doneKey() const { return doneKey_; }
    const std::shared_ptr<platform::ImageView>& randomKey() const { return randomKey_; }
    const std::shared_ptr<platform::ImageView>& downKey() const { return downKey_; }

protected:
    std::vector<platform::Rect> touchRects() const override { return numberFockArr_; }
    void clearPressedPictures() override;
    void clearDonePressedPicture() override;
    void removeBubble() override;
    std::string characterAt(int index) const override;
    void showBubble(int index) override;
    void showPressedPicture(const KeyboardKey& key) override;
    void functionKeyReleased(const KeyboardKey& key) override;

private:
    void drawLabels();
    void showTogglePicture();

    std::vector<std::string> keyDataArray_;
    int order_ = 1;
    std::vector<platform::Rect> numberKeyedArr_;
    std::vector<platform::Rect> numberFockArr_;
    std::shared_ptr<platform::ImageView> background_;
    std::shared_ptr<platform::ImageView> clearKey_;
    std::shared_ptr<platform::ImageView> doneKey_;
    std::shared_ptr<platform::ImageView> randomKey_;
    std::shared_ptr<platform::ImageView> downKey_;
    std::shared_ptr<platform::Label> downKeyLabel_;
};
