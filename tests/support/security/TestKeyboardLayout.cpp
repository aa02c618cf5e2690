/*
 * Gives the secure field a keyboard with simple, computable geometry. Tests register it, find a
 * key with indexOf and centreOfKey, and send touches there; disposeKeyEvent turns each touch into
 * a logged step or an edit. Key indexes tie it together: 0 to 23 index keyData_, and 24 to 26 are
 * the control keys.
 */
#include "tests/support/security/TestKeyboardLayout.h"

#include "platform/foundation/Screen.h"
#include "security/field/QuillerUITextField.h"

TestKeyboardLayout::Rules& TestKeyboardLayout::rules() {
    static Rules r;
    return r;
}

std::vector<std::string> TestKeyboardLayout::orderedCharacters() {
    return {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b",
            "c", "d", "e", "f", "A", "B", "C", "D", "E", "F", "#", "\\"};
}

void TestKeyboardLayout::registerAll() {
    for (const char* name : {QuillerUITextField::kTabletKeyboard, QuillerUITextField::kFullKeyboard,
                             QuillerUITextField::kNumberKeyboard}) {
        // The name is copied into a string that the factory captures by value, so each layout made
        // later reports the name it was made under.
        std::string className = name;
        KeyboardRegistry::shared().registerClass(
            name, [className] { return std::make_shared<TestKeyboardLayout>(className); });
    }
}

void TestKeyboardLayout::unregisterAll() {
    for (const char* name : {QuillerUITextField::kTabletKeyboard, QuillerUITextField::kFullKeyboard,
                             QuillerUITextField::kNumberKeyboard}) {
        KeyboardRegistry::shared().registerClass(name, nullptr);
    }
}

void TestKeyboardLayout::initWithDelegate(const std::shared_ptr<QuillerUITextField>& field) {
    Keyboard::initWithDelegate(field);
    // The rules are copied here, so changing rules() afterwards affects only layouts initialised
    // later.
    rules_ = rules();
    plrspace = 2;
    ptbsapce = 2;
    setFrame(platform::Rect(0, 0, platform::Screen::main().bounds().width, kHeight));
    addLogo(platform::Rect(10, 2, 121, 24));
    initKeyData();
}

void TestKeyboardLayout::initKeyData() {
    std::vector<std::string> data = orderedCharacters();
    std::shared_ptr<QuillerUITextField> field = delegate();
    // Without a field the characters stay in their plain order, just as when the field does not
    // ask for random order.
    keyData_ = field && field->isRoundam() ? randomIndex(data) : data;
}

void TestKeyboardLayout::switchLetterOrNumber() {
    events_->push_back("switchLetterOrNumber");
}

platform::Rect TestKeyboardLayout::keyRect(int index) const {
    if (index < kCharacterKeys) {
        // Integer division gives the row and the remainder the column: index 10 is column 2, row
        // 1, so x = 4 + 92 = 96 and y = 30 + 46 = 76.
        return platform::Rect(4 + 46.0 * (index % 8), 30 + 46.0 * (index / 8), 42, 42);
    }
    return platform::Rect(4 + 92.0 * (index - kCharacterKeys), 168, 88, 42);
}

std::vector<platform::Rect> TestKeyboardLayout::touchRects() const {
    std::vector<platform::Rect> rects;
    // Rects are added in key order with hide included, 27 in all, so a rect's position is its key
    // index.
    for (int i = 0; i <= kHideKey; ++i) {
        rects.push_back(keyToFock(keyRect(i)));
    }
    return rects;
}

int TestKeyboardLayout::indexOf(const std::string& character) const {
    for (size_t i = 0; i < keyData_.size(); ++i) {
        if (keyData_[i] == character) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

platform::Point TestKeyboardLayout::centreOfKey(int index) const {
    const platform::Rect key = keyRect(index);
    return convertPointTo(platform::Point(key.origin.x + key.size.width / 2, key.origin.y + key.size.height / 2),
                          nullptr);
}

void TestKeyboardLayout::disposeKeyEvent(platform::Point point, int keyState) {
    // A negative index means the point is on no key: the visuals are cleared and nothing is
    // entered, whatever the key state.
    const int index = keyedIndex(point);
    if (index < 0) {
        clearPressedPictures();
        removeBubble();
        return;
    }
    if (keyState == TouchBegan && index <= kDoneKey) {
        keyPressFeedback();
    }
    // Began and moved only change what is shown. The edits below run for the remaining key states,
    // so sliding over several keys enters none of them on the way.
    if (keyState == TouchBegan || keyState == TouchMoved) {
        if (index < kCharacterKeys) {
            clearPressedPictures();
            events_->push_back("bubble " + keyData_[static_cast<size_t>(index)]);
        } else if (index == kDeleteKey) {
            removeBubble();
            events_->push_back("pressed delete");
        } else {
            removeBubble();
        }
        return;
    }
    if (index < kCharacterKeys) {
        enterCharacter(keyData_[static_cast<size_t>(index)], rules_.character);
    } else if (index == kDeleteKey) {
        deleteCharacter(rules_.emptyDelete);
    } else if (index == kDoneKey) {
        pressDone();
    } else {
        pressHide();
    }
    releaseKeys(rules_.delayedRelease);
}
