#pragma once
// The secure password field: a text field that types on keyboards of its own (never the platform's,
// the clipboard or the edit menu) into a value that lives only in wiped memory, shows one "●" per
// character, and hands the value out only enciphered (envelopes and PIN blocks of the keyboard crypto
// library), as a salted digest, as a verification code or as a content grade.
//
// Focus makes a new keyboard by class name (KeyboardRegistry: "iPadKeyboardSpaceHD" on a tablet,
// "iPhoneFullSpaceOtherStyle" or "iphoneNumberOther" on a phone) and hands the kept value over to it,
// so that typing after a blur continues the earlier value. The current value that the getters read is
// the keyboard's value while the field can resign first responder (always, in ordinary use), else the
// kept value.
//
// Each enciphering getter fills the library's key slots, calls pelkEncrypt (mode 0 or 18) and empties
// the slots with finalize within the one call. The RSA public keys parsed from the slots' texts are kept
// with the field and used again while the texts stay the same. The envelope key and the digest salt are build settings
// (ZEV_FIELD_ENVELOPE_KEY, ZEV_FIELD_DIGEST_SALT).
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/TextField.h"

namespace platform {
class RegularExpression;
}

namespace pelk {
class RsaKeyCache;
}

class Keyboard;
class QuillerUITextField;
class SecureText;

namespace fieldtesting {
std::shared_ptr<SecureText> passwordOf(const QuillerUITextField& field);
}

class QuillerUITextField : public platform::TextField {
public:
    // The keyboards' class names.
    static constexpr const char* kTabletKeyboard = "iPadKeyboardSpaceHD";
    static constexpr const char* kFullKeyboard = "iPhoneFullSpaceOtherStyle";
    static constexpr const char* kNumberKeyboard = "iphoneNumberOther";
    static constexpr const char* kPlaceholder = "请输入密码";

    using Block = std::function<void(QuillerUITextField& field)>;
    using Text = std::optional<std::string>;

    // init: an empty frame, then a fresh empty value once more; initWithFrame. Both run initialization.
    static std::shared_ptr<QuillerUITextField> init();
    static std::shared_ptr<QuillerUITextField> initWithFrame(const platform::Rect& frame);
    QuillerUITextField();
    ~QuillerUITextField() override;

    // Properties, with the values creation gives them.
    int passwordKeyboardType() const { return passwordKeyboardType_; } // 0: full, 1: numeric
    void setPasswordKeyboardType(int type) { passwordKeyboardType_ = type; }
    int valueType() const { return valueType_; } // 0 envelope, 1 SM2 PIN field, 2 none, 3 both
    void setValueType(int type) { valueType_ = type; }
    int x98Type() const { return x98Type_; } // 0 none, 1 PIN block, 2 with accountNum
    void setX98Type(int type) { x98Type_ = type; }
    const Text& accountNum() const { return accountNum_; }
    void setAccountNum(Text account) { accountNum_ = std::move(account); }
    bool isRoundam() const { return isRoundam_; } // NO
    void setIsRoundam(bool random) { isRoundam_ = random; }
    bool isSound() const { return isSound_; } // YES
    void setIsSound(bool sound) { isSound_ = sound; }
    bool isVibration() const { return isVibration_; } // NO
    void setIsVibration(bool vibration) { isVibration_ = vibration; }
    int isHighlightKeybutton() const { return isHighlightKeybutton_; } // 2
    void setIsHighlightKeybutton(int mode) { isHighlightKeybutton_ = mode; }
    int maxLength() const { return maxLength_; } // 20
    void setMaxLength(int length) { maxLength_ = length; }
    int minLength() const { return minLength_; } // 6
    void setMinLength(int length) { minLength_ = length; }
    const Text& accepts() const { return accepts_; }
    void setAccepts(Text pattern) { accepts_ = std::move(pattern); }
    const Text& timestamp() const { return timestamp_; }
    void setTimestamp(Text timestamp) { timestamp_ = std::move(timestamp); }
    const Text& platformPublicKey() const { return platformPublicKey_; }
    void setPlatformPublicKey(Text key) { platformPublicKey_ = std::move(key); }
    const Text& DictionaryFilter() const { return dictionaryFilter_; }
    void setDictionaryFilter(Text filter) { dictionaryFilter_ = std::move(filter); }
    const Text& plaintext() const { return plaintext_; }
    void setPlaintext(Text text) { plaintext_ = std::move(text); }
    const Block& doneButtonAction() const { return doneButtonAction_; }
    void setDoneButtonAction(Block block) { doneButtonAction_ = std::move(block); }
    const Block& inputContentsChanged() const { return inputContentsChanged_; }
    void setInputContentsChanged(Block block) { inputContentsChanged_ = std::move(block); }
    int orientation() const { return orientation_; }
    void setOrientation(int orientation) { orientation_ = orientation; }

    // Declared, stored and never read.
    const Text& setCalcFactor() const { return setCalcFactor_; }
    void setSetCalcFactor(Text value) { setCalcFactor_ = std::move(value); }
    const Text& SM2PublicKey() const { return sm2PublicKey_; }
    void setSM2PublicKey(Text key) { sm2PublicKey_ = std::move(key); }
    const Text& appPlatformPublicKey() const { return appPlatformPublicKey_; }
    void setAppPlatformPublicKey(Text key) { appPlatformPublicKey_ = std::move(key); }
    const Text& codeMap() const { return codeMap_; }
    void setCodeMap(Text map) { codeMap_ = std::move(map); }
    const Text& desKey() const { return desKey_; }
    void setDesKey(Text key) { desKey_ = std::move(key); }
    bool needDone() const { return needDone_; }
    void setNeedDone(bool needDone) { needDone_ = needDone; }
    // These only store; what reads them are getValue, getPinValue and getPlainValue.
    void setValue(Text value) { value_ = std::move(value); }
    void setPinValue(Text value) { pinValue_ = std::move(value); }
    void setCiphertext(Text value) { ciphertext_ = std::move(value); }

    // The current value enciphered for upload by valueType (after the x98Type conversion), or "-1" (no
    // value), "-2" (no timestamp), "-3" (valueType 1 or 2 without platform key); none when the library
    // fails, for valueType 2 and for types outside 0 to 3. A maxLength below minLength lowers minLength
    // to it for good.
    Text getValue();
    // valueType 3: the SM2 PIN field of the value in a standard envelope; 1: getValue; else none.
    Text getPinValue();
    // plaintext enciphered with valueType as it stands, unchecked.
    Text getPlainValue();
    // 32 lower-case hex digits of the MD5 of salt + value; "" when the keyboard holds no value.
    std::string getPasswordDigest();
    // 0 valid, -1 no value, -2 shorter than minLength, -3 not matching accepts, -4 no timestamp, -5
    // valueType 1 without platform key, -6 listed in DictionaryFilter.
    int verify();
    // True when the current value is none of DictionaryFilter's comma-separated entries.
    bool DictionaryCheck();
    // The ANSI X9.8 (ISO 9564 format 0) PIN block as 16 upper-case hex characters.
    std::string convertPinforX98(const std::string& pin, const Text& accountNo);
    // The content rules: the keyboard's value's character classes, and the current value's content
    // type and two grades (character codes 'E', 'W', 'M', 'S').
    int checkPswdContents();
    int getContentType();
    int getContentDegree();
    int degree();
    // Empties the visible text and the value, and installs the keyboard again.
    void clear();
    void closeKeyboard();
    void changeKeyboard();
    // Lower-case hex MD5 of the text's UTF-8 bytes; its bytes as upper-case hex.
    std::string md5(const std::string& text);
    std::string hexStringFromString(const std::string& text);

    // The edit menu never shows: no action is taken.
    bool canPerformAction(const std::string& action, const void* sender) const override;

    // The targets of the editing events.
    void editingDidBeginAction();
    void editingChangedAction();
    void editingDidEndAction();

private:
    friend std::shared_ptr<SecureText> fieldtesting::passwordOf(const QuillerUITextField& field);

    void initialization();
    // The keyboard for this device and passwordKeyboardType; none for other types. `failed` when one
    // was due but none could be made.
    std::shared_ptr<Keyboard> makeKeyboard(bool& failed);
    // The value the getters read (see above); may start a fresh kept value.
    std::shared_ptr<SecureText> currentValue();
    // The keyboard's value, or none.
    std::shared_ptr<SecureText> keyboardValue() const;
    // Starts a fresh kept value and gives it to the keyboard.
    void startFreshValue();
    // Fills the slots, calls pelkEncrypt, empties the slots; text is NUL-terminated, or none.
    Text encryption(int type, const char* text);
    // True when the first match of the expression in the text spans the whole text.
    static bool quillerMatch(const platform::RegularExpression& expression, std::u16string_view text);
    // Applies the content rule to the value's bytes (the empty text for none).
    template <typename Rule> static auto withBytes(const std::shared_ptr<SecureText>& value, Rule&& rule);

    int passwordKeyboardType_ = 0;
    int valueType_ = 0;
    int x98Type_ = 0;
    Text accountNum_;
    bool isRoundam_ = false;
    bool isSound_ = true;
    bool isVibration_ = false;
    int isHighlightKeybutton_ = 2;
    int maxLength_ = 20;
    int minLength_ = 6;
    Text accepts_;
    Text timestamp_;
    Text platformPublicKey_;
    Text dictionaryFilter_;
    Text plaintext_;
    Block doneButtonAction_;
    Block inputContentsChanged_;
    int orientation_ = 0;
    Text setCalcFactor_;
    Text sm2PublicKey_;
    Text appPlatformPublicKey_;
    Text codeMap_;
    Text desKey_;
    bool needDone_ = false;
    Text value_;
    Text pinValue_;
    Text ciphertext_;

    std::shared_ptr<SecureText> password_;
    std::shared_ptr<Keyboard> keyboard_;
    // The public keys parsed for this field's envelopes, each kept while its key text stays the same.
    std::unique_ptr<pelk::RsaKeyCache> keys_;
};
