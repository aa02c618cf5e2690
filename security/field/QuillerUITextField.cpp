// The secure field: creation, focus and the hand-over of the value, and the getters that hand it out
// only enciphered, digested, checked or graded. Every copy of the value (the library's UTF-8 text, the
// X9.8 working copy, the digest input, the UTF-16 text for the matcher) lives in a wiped buffer.
#include "security/field/QuillerUITextField.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string.h>

#include "platform/foundation/Device.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/Text.h"
#include "platform/ui/MainThread.h"
#include "security/crypto/KeySlots.h"
#include "security/crypto/Md5.h"
#include "security/crypto/PelkEncrypt.h"
#include "security/crypto/RsaKeyCache.h"
#include "security/crypto/SecureBuffer.h"
#include "security/field/Keyboard.h"
#include "security/field/NonLossyAscii.h"
#include "security/field/PasswordContentRules.h"
#include "security/field/SecureFieldLog.h"
#include "security/field/SecureText.h"
#include "security/field/internal/FieldSettings.h"

using platform::Control;

namespace {

// A NUL-terminated text in a wiped buffer, and its length.
struct SecureCopy {
    // Wiped storage that includes the terminator, so chars() can go straight to the C library.
    pelk::SecureBuffer buffer;
    // Bytes without the terminator. It is 0 for an empty text and also when the buffer could not
    // be made, so one test covers both.
    size_t length = 0;
};

// A failed allocation is folded into length 0, which lets callers refuse the value without a
// separate error path.
SecureCopy copyOf(std::string_view bytes) {
    SecureCopy copy{pelk::copyText(bytes.data(), bytes.size()), bytes.size()};
    if (!copy.buffer.ok()) {
        copy.length = 0;
    }
    return copy;
}

// No value at all is treated like the empty text. The copy is made inside the read callback, so no
// view of the value is used after read returns.
SecureCopy copyOf(const std::shared_ptr<SecureText>& value) {
    if (!value) {
        return copyOf(std::string_view());
    }
    return value->read([](std::string_view bytes) { return copyOf(bytes); });
}

// Value of one hex digit in either case, or -1 for any other character, which hexPair tests for by
// sign.
int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A pair of characters read as a hexadecimal number the way a two-digit scan reads it: the leading hex
// digits count, so "1x" is 01 and a pair that starts with another character is 00.
uint8_t hexPair(unsigned char high, unsigned char low) {
    const int h = hexDigit(high);
    if (h < 0) {
        return 0;
    }
    const int l = hexDigit(low);
    return static_cast<uint8_t>(l < 0 ? h : h * 16 + l);
}

// The X9.8 block as 16 upper-case hex characters and a terminator. Byte 0 is the PIN's full length,
// bytes 1 to 7 its first 14 characters (padded with "F") as pairs; an account number adds the (at most)
// 12 characters before its last one (padded with "0") into bytes 2 to 7.
pelk::SecureBuffer pinBlock(std::string_view pin, std::optional<std::string_view> account) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The length is counted in UTF-16 units, while the pairs below are taken from the bytes of the
    // text; for an ASCII PIN the two agree.
    const size_t n = NonLossyAscii::utf16Length(pin);
    // At least 14 bytes, because the pair loop reads indexes 0 to 13 however short the PIN is.
    pelk::SecureBuffer work(std::max<size_t>(pin.size(), 14));
    pelk::SecureBuffer block(8);
    pelk::SecureBuffer text(17);
    if (!work.ok() || !block.ok() || !text.ok()) {
        return pelk::SecureBuffer();
    }
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!pin.empty()) {
        std::memcpy(work.data(), pin.data(), pin.size());
    }
    std::memset(work.data() + pin.size(), 'F', work.size() - pin.size());
    unsigned char* b = block.data();
    // Only the low byte of the length fits. PIN "123456" gives 06 here, and the loop then adds 12
    // 34 56 FF FF FF FF.
    b[0] = static_cast<uint8_t>(n & 0xFF);
    for (size_t i = 1; i < 8; ++i) {
        b[i] = hexPair(work.data()[2 * i - 2], work.data()[2 * i - 1]);
    }
    if (account) {
        const size_t c = account->size();
        // Both bounds are clamped because the sizes are unsigned: c - 13 would wrap for short
        // accounts and c - 1 for an empty one. With 16 characters, from is 3 and end is 15, which
        // selects exactly 12.
        const size_t from = c > 13 ? c - 13 : 0;
        const size_t end = c > 0 ? c - 1 : 0;
        char digits[12];
        std::memset(digits, '0', sizeof digits);
        if (end > from) {
            std::memcpy(digits, account->data() + from, end - from);
        }
        // Bytes 0 and 1 stay free of the account. For PIN "123456" and account "1234567890123456"
        // the digits are "456789012345", so 34 56 FF FF FF FF becomes 71 31 76 FE DC BA and the
        // block reads "0612713176FEDCBA".
        for (size_t i = 0; i < 6; ++i) {
            b[2 + i] ^=
                hexPair(static_cast<unsigned char>(digits[2 * i]), static_cast<unsigned char>(digits[2 * i + 1]));
        }
    }
    for (size_t i = 0; i < 8; ++i) {
        text.chars()[2 * i] = kHex[b[i] >> 4];
        text.chars()[2 * i + 1] = kHex[b[i] & 15];
    }
    return text;
}

// Two characters per byte, high half first, so a byte of 10 becomes "0a" and keeps its leading
// zero.
std::string lowerHex(const unsigned char* bytes, size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

// Shared by the salted password digest and the host's md5 helper. The library takes the size as an
// unsigned int, so the input must fit in that range.
std::string md5Hex(const unsigned char* bytes, size_t size) {
    PELK_MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, bytes, static_cast<unsigned int>(size));
    unsigned char digest[16];
    MD5Final(&context, digest);
    // The context's buffer held the last input block.
    explicit_bzero(&context, sizeof context);
    return lowerHex(digest, sizeof digest);
}

// Absent and empty settings count as the same thing wherever a timestamp, key or pattern is
// required.
bool isEmpty(const std::optional<std::string>& text) {
    return !text || text->empty();
}

} // namespace

// Creation.

std::shared_ptr<QuillerUITextField> QuillerUITextField::init() {
    auto field = initWithFrame(platform::Rect());
    field->password_ = SecureText::create();
    return field;
}

// Use this or init rather than the constructor. The object must already be owned by a shared_ptr
// when initialization runs, since weak_from_this would otherwise yield an empty handle; a field
// that was only constructed also has no value and no event targets.
std::shared_ptr<QuillerUITextField> QuillerUITextField::initWithFrame(const platform::Rect& frame) {
    platform::assertMainThread();
    auto field = std::make_shared<QuillerUITextField>();
    field->setFrame(frame);
    field->initialization();
    return field;
}

QuillerUITextField::QuillerUITextField() : keys_(std::make_unique<pelk::RsaKeyCache>()) {}

// Defined here and not in the header, where RsaKeyCache is only forward declared: deleting it
// through the unique_ptr needs the complete type.
QuillerUITextField::~QuillerUITextField() = default;

void QuillerUITextField::initialization() {
    password_ = SecureText::create();

    setBorderStyle(BorderStyle::None);
    setSecureTextEntry(true);
    setPlaceholder(kPlaceholder);
    x98Type_ = 0;
    setAutocorrectionType(AutocorrectionType::No);
    setReturnKeyType(ReturnKeyType::Done);
    setKeyboardType(KeyboardType::Default);
    setClearButtonMode(ViewMode::WhileEditing);

    // The field is its own target; the control hands itself to the action.
    std::weak_ptr<void> self = weak_from_this();
    // The handle is weak so that registering the field with itself does not keep it alive. The
    // downcast holds because these actions are registered only on this very object.
    addTarget(
        self, [](Control& control) { static_cast<QuillerUITextField&>(control).editingDidBeginAction(); },
        Control::EditingDidBegin);
    addTarget(
        self, [](Control& control) { static_cast<QuillerUITextField&>(control).editingDidEndAction(); },
        Control::EditingDidEnd);
    addTarget(
        self, [](Control& control) { static_cast<QuillerUITextField&>(control).editingChangedAction(); },
        Control::EditingChanged);

    valueType_ = 0;
    isSound_ = true;
    isVibration_ = false;
    isHighlightKeybutton_ = 2;
    maxLength_ = 20;
    minLength_ = 6;

    platformPublicKey_.reset();
    sm2PublicKey_.reset();
    codeMap_.reset();
    appPlatformPublicKey_.reset();
    doneButtonAction_ = nullptr;
    inputContentsChanged_ = nullptr;
    dictionaryFilter_.reset();
}

bool QuillerUITextField::canPerformAction(const std::string& action, const void* sender) const {
    (void)action;
    (void)sender;
    return false;
}

// Focus and the value's hand-over.

std::shared_ptr<Keyboard> QuillerUITextField::makeKeyboard(bool& failed) {
    // A null result has two meanings, and only this flag separates them: a layout that could not
    // be made, which ends editing, and a type on a phone that has no layout.
    failed = false;
    const bool tablet = platform::Device::current().idiom() == platform::Device::Idiom::Pad;
    // The device is tested first, so on a tablet the keyboard type never affects the name; there
    // it matters only for the switch further down.
    const char* name = tablet                       ? kTabletKeyboard
                       : passwordKeyboardType_ == 0 ? kFullKeyboard
                       : passwordKeyboardType_ == 1 ? kNumberKeyboard
                                                    : nullptr;
    if (name == nullptr) {
        return nullptr;
    }
    std::shared_ptr<Keyboard> keyboard = KeyboardRegistry::shared().create(name);
    if (!keyboard) {
        failed = true;
        SecureFieldLog::error(std::string("No keyboard layout is registered as ") + name + "; editing ends.");
        return nullptr;
    }
    // The base class hands out a pointer to its own type, hence the cast back. This requires the
    // field to be owned by a shared_ptr.
    keyboard->initWithDelegate(std::static_pointer_cast<QuillerUITextField>(shared_from_this()));
    // The tablet has a single layout class for both types, so the numeric type is reached by
    // switching the finished keyboard.
    if (tablet && passwordKeyboardType_ == 1) {
        keyboard->switchLetterOrNumber();
    }
    // Asked last, so the answer covers the set-up and the switch above. On failure the keyboard is
    // dropped here and never reaches the input view.
    if (keyboard->randomSourceFailed()) {
        failed = true;
        SecureFieldLog::error("The random source of the keyboard failed; no keyboard is shown and editing ends.");
        return nullptr;
    }
    return keyboard;
}

void QuillerUITextField::editingDidBeginAction() {
    platform::assertMainThread();
    // The previous keyboard goes before the new one is made, so if making it fails, keyboard_
    // stays null and the kept value in password_ is still there for a later focus.
    keyboard_.reset();
    setInputView(nullptr);
    bool failed = false;
    keyboard_ = makeKeyboard(failed);
    if (failed) {
        // Without its own keyboard the field would show the platform's, which types in the clear:
        // editing ends at once, whatever the delegate would answer.
        endEditing(true);
        return;
    }
    // The visible text decides. If it is empty, any value left from before is discarded, so hidden
    // characters cannot survive behind an empty field; otherwise the new keyboard continues the
    // kept value.
    if (text().empty()) {
        startFreshValue();
    } else if (!password_->empty() && keyboard_) {
        keyboard_->setKeyboardValue(password_);
    }
    // Installed only after the value has been handed over, so typing cannot start on a keyboard
    // without it.
    if (keyboard_) {
        setInputView(keyboard_);
    }
}

void QuillerUITextField::editingChangedAction() {
    platform::assertMainThread();
    // The text can be emptied without the keyboard's help, for example by the clear button. The
    // value is then replaced before the keyboard is told of the change, which keeps the two in
    // step.
    if (text().empty()) {
        startFreshValue();
    }
    if (keyboard_) {
        keyboard_->changeInputValue();
    }
}

void QuillerUITextField::editingDidEndAction() {
    platform::assertMainThread();
    if (text().empty()) {
        startFreshValue();
        return;
    }
    std::shared_ptr<SecureText> value = keyboardValue();
    // Only a non-empty keyboard value replaces the kept one. With no keyboard, or an empty one,
    // the earlier value stays in place.
    if (value && !value->empty()) {
        password_ = std::move(value);
    }
}

// Field and keyboard must be given the same new value together; replacing only one would let the
// getters and the typing drift apart.
void QuillerUITextField::startFreshValue() {
    password_ = SecureText::create();
    if (keyboard_) {
        keyboard_->setKeyboardValue(password_);
    }
}

std::shared_ptr<SecureText> QuillerUITextField::keyboardValue() const {
    // None until a focus has made a keyboard. The keyboard is not dropped on blur, so its value
    // can still be read afterwards.
    return keyboard_ ? keyboard_->keyboardValue() : nullptr;
}

std::shared_ptr<SecureText> QuillerUITextField::currentValue() {
    // This branch can return none, when no keyboard exists, so callers have to test for null as
    // well as for empty.
    if (canResignFirstResponder()) {
        return keyboardValue();
    }
    if (!text().empty()) {
        return password_;
    }
    // Reading has a side effect here: with no visible text, whatever was kept is replaced by a
    // fresh empty value.
    startFreshValue();
    return password_;
}

void QuillerUITextField::clear() {
    platform::assertMainThread();
    setText("");
    // Called directly, so the value is renewed whether or not setting the text raises an editing
    // event.
    startFreshValue();
    setInputView(keyboard_);
}

void QuillerUITextField::closeKeyboard() {
    resignFirstResponder();
}

void QuillerUITextField::changeKeyboard() {
    becomeFirstResponder();
}

// Enciphering.

QuillerUITextField::Text QuillerUITextField::encryption(int type, const char* text) {
    // Declared at function level because ts points into it and must stay valid until pelkEncrypt
    // returns.
    pelk::SecureBuffer stamp;
    if (timestamp_) {
        stamp = NonLossyAscii::encode(*timestamp_);
    }
    const char* ts = timestamp_ ? stamp.chars() : nullptr;
    // Stays null for a type other than 0 and 1 and when the library produces nothing; both end as
    // no result.
    char* out = nullptr;
    // Lets the library calls below use this field's parsed keys. It must stay alive across filling
    // the slots, enciphering and finalize.
    pelk::RsaKeyCache::Scope keptKeys(*keys_);
    // Type 0 needs only the envelope key. Type 1 fills the platform key slot as well and asks for
    // mode 18, so both slots must be set before its call.
    if (type == 0) {
        initializeWithEnvelopPublicKey(fieldsettings::envelopeKey().c_str());
        pelkEncrypt(0, &out, text, ts);
    } else if (type == 1) {
        pelk::SecureBuffer key;
        if (platformPublicKey_) {
            key = NonLossyAscii::encode(*platformPublicKey_);
        }
        // A missing key is passed on as null: getPinValue with valueType 3 and getPlainValue come
        // here without checking for it.
        initializeWithPlatformPublicKey(platformPublicKey_ ? key.chars() : nullptr);
        initializeWithEnvelopPublicKey(fieldsettings::envelopeKey().c_str());
        pelkEncrypt(18, &out, text, ts);
    }
    // No key text stays in the slots after the request, whatever happened.
    finalize();
    if (out == nullptr) {
        return std::nullopt;
    }
    // Base64 text is plain ASCII: its non-lossy decoding is the text itself.
    std::string envelope(out);
    // The library's result belongs to the caller and is released with free, once it has been
    // copied into the string.
    std::free(out);
    return envelope;
}

QuillerUITextField::Text QuillerUITextField::getValue() {
    platform::assertMainThread();
    std::shared_ptr<SecureText> v = currentValue();
    // The checks run in a fixed order, so a field lacking several things reports the first: value,
    // then timestamp, then key. The codes travel in the same string as an envelope, and callers
    // must compare for them.
    if (!v || v->empty()) {
        return "-1";
    }
    if (isEmpty(timestamp_)) {
        return "-2";
    }
    // valueType 3 is left out because its envelope is made as type 0, which does not use the
    // platform key.
    if ((valueType_ == 1 || valueType_ == 2) && isEmpty(platformPublicKey_)) {
        return "-3";
    }
    SecureCopy text;
    if (x98Type_ == 1 || x98Type_ == 2) {
        std::optional<std::string_view> account;
        // With x98Type 2 but no account number the block is built from the PIN alone, exactly as
        // for type 1.
        if (x98Type_ == 2 && accountNum_) {
            account = *accountNum_;
        }
        text.buffer = v->read([&](std::string_view pin) { return pinBlock(pin, account); });
        text.length = text.buffer.ok() ? 16 : 0;
    } else {
        text = copyOf(v);
    }
    // The value was found non-empty above, so a zero length here means that a buffer could not be
    // made.
    if (text.length == 0) {
        return std::nullopt;
    }
    // With maxLength 4 and minLength 6, minLength becomes 4, and later verify calls use that limit
    // too.
    if (maxLength_ < minLength_) {
        minLength_ = maxLength_;
    }
    // For valueType 3 this yields only the envelope half; the PIN field half comes from
    // getPinValue.
    return encryption(valueType_ == 3 ? 0 : valueType_, text.buffer.chars());
}

QuillerUITextField::Text QuillerUITextField::getPinValue() {
    platform::assertMainThread();
    // Chosen like currentValue, but without starting a fresh value when the text is empty. The
    // x98Type conversion is not applied to this copy.
    SecureCopy b = copyOf(canResignFirstResponder() ? keyboardValue() : password_);
    if (valueType_ == 3) {
        if (b.length == 0) {
            return std::nullopt;
        }
        if (maxLength_ < minLength_) {
            minLength_ = maxLength_;
        }
        return encryption(1, b.buffer.chars());
    }
    // Through this path the result may also be one of getValue's codes, whereas valueType 3
    // answers an empty value with none.
    if (valueType_ == 1) {
        return getValue();
    }
    return std::nullopt;
}

QuillerUITextField::Text QuillerUITextField::getPlainValue() {
    platform::assertMainThread();
    // An absent plaintext reaches the library as a null pointer, while an empty one goes as an
    // empty text. With valueType 2 or 3 the result is none, as encryption handles only 0 and 1.
    if (!plaintext_) {
        return encryption(valueType_, nullptr);
    }
    SecureCopy text = copyOf(*plaintext_);
    return encryption(valueType_, text.buffer.ok() ? text.buffer.chars() : nullptr);
}

std::string QuillerUITextField::convertPinforX98(const std::string& pin, const Text& accountNo) {
    std::optional<std::string_view> account;
    if (accountNo) {
        account = *accountNo;
    }
    pelk::SecureBuffer block = pinBlock(pin, account);
    // An empty string reports that the buffers could not be made; a successful result has 16
    // characters.
    return block.ok() ? std::string(block.chars(), 16) : std::string();
}

// Digests and checks.

std::string QuillerUITextField::getPasswordDigest() {
    platform::assertMainThread();
    // Reads the keyboard directly, not the kept value, so there is no digest before the first
    // focus. An empty value on an existing keyboard still gives the digest of the salt alone.
    std::shared_ptr<SecureText> v = keyboardValue();
    if (!v) {
        return "";
    }
    const std::string& salt = fieldsettings::digestSalt();
    return v->read([&](std::string_view value) {
        const size_t saltSize = NonLossyAscii::encodedSize(salt);
        const size_t valueSize = NonLossyAscii::encodedSize(value);
        pelk::SecureBuffer input(saltSize + valueSize);
        if (!input.ok()) {
            return std::string();
        }
        // Salt and value are written back to back with no separator, so the second write must
        // start exactly at the salt's encoded size.
        NonLossyAscii::write(salt, input.chars());
        NonLossyAscii::write(value, input.chars() + saltSize);
        // As many bytes as the text has characters: an escaped character makes the encoding longer,
        // and the digest then leaves out the encoding's tail, as the checking server does too.
        const size_t characters = NonLossyAscii::utf16Length(salt) + NonLossyAscii::utf16Length(value);
        // Suppose a 4-character salt and a 3-character value with one character escaped to 4
        // bytes: the encoding has 10 bytes, and only the first 7 are digested.
        return md5Hex(input.data(), std::min(characters, saltSize + valueSize));
    });
}

bool QuillerUITextField::DictionaryCheck() {
    platform::assertMainThread();
    std::shared_ptr<SecureText> v = currentValue();
    // Without a filter or a value there is nothing to refuse, so the check passes.
    if (!dictionaryFilter_ || !v) {
        return true;
    }
    const std::string& filter = *dictionaryFilter_;
    return v->read([&](std::string_view value) {
        size_t start = 0;
        // Entries are compared whole, with case and spaces counting. An empty filter, a doubled
        // comma or a trailing comma yields an empty entry, which matches an empty value. After a
        // trailing comma start equals the size, and the search ends there.
        while (true) {
            const size_t comma = filter.find(',', start);
            const std::string_view entry(filter.data() + start,
                                         (comma == std::string::npos ? filter.size() : comma) - start);
            if (entry == value) {
                return false;
            }
            if (comma == std::string::npos) {
                return true;
            }
            start = comma + 1;
        }
    });
}

bool QuillerUITextField::quillerMatch(const platform::RegularExpression& expression, std::u16string_view text) {
    // The first match the engine reports, not the longest, must cover the text.
    std::optional<platform::RegularExpression::Match> match = expression.firstMatch(text);
    // Equal length implies that the match starts at 0. Pattern "a|ab" on "ab" first matches "a",
    // length 1 against 2, and is refused.
    return match && match->range().length == text.size();
}

int QuillerUITextField::verify() {
    platform::assertMainThread();
    std::shared_ptr<SecureText> v = currentValue();
    // Tested before the empty check, so an empty value that meets an empty filter entry reports -6
    // and not -1.
    if (dictionaryFilter_ && !DictionaryCheck()) {
        return -6;
    }
    if (valueType_ == 1 && isEmpty(platformPublicKey_)) {
        return -5;
    }
    if (!v || v->empty()) {
        return -1;
    }
    // Compared as the platform compares a length with a number: unsigned, so a negative minLength
    // refuses every value.
    const uint64_t visible = platform::utf16Length(text());
    // The length comes from the visible text, not from the value. A minLength of -1 turns into
    // 18446744073709551615, which no text reaches.
    if (visible < static_cast<uint64_t>(static_cast<int64_t>(minLength_))) {
        return -2;
    }
    if (!isEmpty(accepts_)) {
        // A pattern that does not compile, or a match that runs out of time, is no match.
        std::shared_ptr<platform::RegularExpression> expression = platform::RegularExpression::create(*accepts_);
        const bool matches = expression && v->read([&](std::string_view value) {
            const size_t units = NonLossyAscii::utf16Length(value);
            // Sized from the unit count taken just before; writeUtf16 gets no size, so both must
            // be based on the same value. If the buffer cannot be made, the result is -3.
            pelk::SecureBuffer utf16(units * sizeof(char16_t));
            if (!utf16.ok()) {
                return false;
            }
            auto* data = reinterpret_cast<char16_t*>(utf16.data());
            NonLossyAscii::writeUtf16(value, data);
            return quillerMatch(*expression, std::u16string_view(data, units));
        });
        if (!matches) {
            return -3;
        }
    }
    // Checked last, so -4 means that every earlier check has passed.
    if (isEmpty(timestamp_)) {
        return -4;
    }
    return 0;
}

// The content rules.

template <typename Rule> auto QuillerUITextField::withBytes(const std::shared_ptr<SecureText>& value, Rule&& rule) {
    // Both branches must return the same type, since it is deduced. For the same reason the
    // definition has to precede its uses below.
    if (!value) {
        return rule(std::string_view());
    }
    return value->read([&](std::string_view bytes) { return rule(bytes); });
}

int QuillerUITextField::checkPswdContents() {
    // Reads the keyboard's value, unlike the three rules below, which use the current one. The
    // leading :: picks the free function; without it the name would find this member.
    return withBytes(keyboardValue(), [](std::string_view s) { return ::checkPswdContents(s); });
}

int QuillerUITextField::getContentType() {
    return withBytes(currentValue(), [](std::string_view s) { return ::getContentType(s); });
}

int QuillerUITextField::getContentDegree() {
    return withBytes(currentValue(), [](std::string_view s) { return ::getContentDegree(s); });
}

int QuillerUITextField::degree() {
    return withBytes(currentValue(), [](std::string_view s) { return ::degree(s); });
}

// Helpers for the host's own texts.

std::string QuillerUITextField::md5(const std::string& text) {
    // Hashes the raw bytes, without the escaping and salt of getPasswordDigest, so the two differ
    // for the same text.
    return md5Hex(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::string QuillerUITextField::hexStringFromString(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 2);
    // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15 for values above 127.
    // "Az" becomes "417A".
    for (unsigned char c : text) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

namespace fieldtesting {

std::shared_ptr<SecureText> passwordOf(const QuillerUITextField& field) {
    // This is the kept value, which can differ from what the keyboard holds during editing.
    return field.password_;
}

} // namespace fieldtesting
