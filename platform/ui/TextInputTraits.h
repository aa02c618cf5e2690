#pragma once
// What a text-entry view tells the keyboard about the text it takes, with the platform's numbers: the
// keyboard type, the return key, autocorrection and secure entry.

namespace platform {

struct TextInputTraits {
    enum class KeyboardType {
        Default = 0,
        URL = 3,
        PhonePad = 5,
        EmailAddress = 7,
        DecimalPad = 8,
    };
    enum class ReturnKeyType {
        Default = 0,
        Go = 1,
        Next = 4,
        Search = 6,
        Send = 7,
        Done = 9,
    };
    enum class AutocorrectionType {
        Default = 0,
        No = 1,
        Yes = 2,
    };

    KeyboardType keyboardType = KeyboardType::Default;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    AutocorrectionType autocorrectionType = AutocorrectionType::Default;
    // Secure text is shown as one "•" per character and is never copied or cut.
    bool secureTextEntry = false;
};

} // namespace platform
