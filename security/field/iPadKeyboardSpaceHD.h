#pragma once
// The tablet keyboard of the secure field, whatever passwordKeyboardType says (type 1 opens it on its
// number page): a letter page, a number page and a symbol page of 26 character keys each, shift or
// page switch (26), delete (27), page switch (28), done (29) and the wide key with the logo (30). Two
// fixed geometries, unscaled, with touch rectangles equal to the keys: 1024 x 351 (letterKeyedArrP,
// used in landscape) and 768 x 264 (letterKeyedArrL, portrait). The field's orientation picks one: 0
// landscape, 2 portrait, 1 follows the device (observing its orientation notifications until the
// keyboard is released), any other value keeps the current one. A rotation keeps page and shift.
//
// With the field's isRoundam the letters are shuffled, the ten digits drawn once for both pages, and
// the 32 symbols shuffled as one list and split 16/16 between the number and symbol pages.
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Rect.h"
#include "security/field/Keyboard.h"

namespace platform {
class ImageView;
class Label;
} // namespace platform

class iPadKeyboardSpaceHD : public Keyboard {
public:
    // keyboardType
    enum Page {
        Letters = 0,
        Numbers = 1,
        Symbols = 2,
    };
    static constexpr int kSpaceKeyTag = 30;
    static constexpr double kLabelFontSize = 20;

    // Landscape until an orientation is chosen.
    iPadKeyboardSpaceHD();
    // Hands back the device's orientation notifications it asked for.
    ~iPadKeyboardSpaceHD() override;

    // Delegate, logo, both rectangle sets, the views of keys 26 to 30 and the highlight, initKeyData,
    // orientation notifications when the field's orientation is 1, then orientationChanged.
    void initWithDelegate(const std::shared_ptr<QuillerUITextField>& field) override;
    void initKeyData() override;
    void disposeKeyEvent(platform::Point point, int keyState) override;

    // Decides the orientation from the field's orientation (and the device's, for 1), then
    // showViewWithOrientation.
    void orientationChanged();
    // The frame, the rectangle set and the pictures of the orientation, the labels removed and the
    // current page drawn again (shift on again when it was on).
    void showViewWithOrientation();

    void initLetterKeyboard();
    void updateLetterKeyboard();
    void initNumberKeyboard();
    void updateNumberKeyboard();
    void initSymbolKeyboard();
    void updateSymbolKeyboard();
    // Key 28: letters to numbers, numbers or symbols to letters.
    void switchLetterOrNumber() override;
    // Key 26 on the number or symbol page: numbers <-> symbols.
    void switchNumberOrSymbol();
    // Key 26 on the letter page: labels removed, letterCase toggled (its picture on key 26 while on),
    // the letter page drawn again.
    void switchShiftState();
    void setKeyLabel(const std::vector<platform::Rect>& rects, const std::vector<std::string>& texts, int index);
    // Places the views of keys 26 to 30 and the logo on the rectangle of key 30.
    void setFunctionKeyFrame(const std::vector<platform::Rect>& rects);
    // Removes the character labels (tags 0 to 25).
    void releaseKey();

    int keyboardType() const { return keyboardType_; }
    int letterCase() const { return letterCase_; }
    bool portrait() const { return isPortrait; }
    const std::vector<std::string>& letterKeyDataArr() const { return letterKeyDataArr_; }
    const std::vector<std::string>& numberKeyDataArr() const { return numberKeyDataArr_; }
    const std::vector<std::string>& symbolKeyDataArr() const { return symbolKeyDataArr_; }
    // The 1024-wide set (landscape) and the 768-wide set (portrait), and the set in use.
    const std::vector<platform::Rect>& letterKeyedArrP() const { return letterKeyedArrP_; }
    const std::vector<platform::Rect>& letterKeyedArrL() const { return letterKeyedArrL_; }
    const std::vector<platform::Rect>& letterKeyedArr() const { return letterKeyedArr_; }
    const std::vector<platform::Rect>& letterFockArr() const { return letterFockArr_; }
    // The picture views of keys 26 to 30 and the highlight.
    const std::shared_ptr<platform::ImageView>& numberOrSymbolKey() const { return numberOrSymbolKey_; }
    const std::shared_ptr<platform::ImageView>& clearKey() const { return clearKey_; }
    const std::shared_ptr<platform::ImageView>& letterOrNumberKey() const { return letterOrNumberKey_; }
    const std::shared_ptr<platform::ImageView>& doneKey() const { return doneKey_; }
    const std::shared_ptr<platform::ImageView>& spaceKey() const { return spaceKey_; }
    const std::shared_ptr<platform::ImageView>& downKey() const { return downKey_; }

protected:
    std::vector<platform::Rect> touchRects() const override { return letterFockArr_; }
    void clearPressedPictures() override;
    void clearDonePressedPicture() override;
    void removeBubble() override;
    std::string characterAt(int index) const override;
    void showBubble(int index) override;
    void showPressedPicture(const KeyboardKey& key) override;
    void switchKeyPressed(const KeyboardKey& key) override;

private:
    const std::vector<KeyboardKey>& pageKeys() const;
    void drawPage();

    int keyboardType_ = Letters;
    int letterCase_ = 0;
    bool generatesOrientation_ = false;
    std::vector<std::string> letterKeyDataArr_;
    std::vector<std::string> numberKeyDataArr_;
    std::vector<std::string> symbolKeyDataArr_;
    std::vector<platform::Rect> letterKeyedArrP_;
    std::vector<platform::Rect> letterFockArrP_;
    std::vector<platform::Rect> letterKeyedArrL_;
    std::vector<platform::Rect> letterFockArrL_;
    std::vector<platform::Rect> letterKeyedArr_;
    std::vector<platform::Rect> letterFockArr_;
    std::shared_ptr<platform::ImageView> background_;
    std::shared_ptr<platform::ImageView> numberOrSymbolKey_;
    std::shared_ptr<platform::ImageView> clearKey_;
    std::shared_ptr<platform::ImageView> letterOrNumberKey_;
    std::shared_ptr<platform::ImageView> doneKey_;
    std::shared_ptr<platform::ImageView> spaceKey_;
    std::shared_ptr<platform::ImageView> downKey_;
    std::shared_ptr<platform::Label> downKeyLabel_;
};
