#pragma once
// Registers the secure field's three keyboards under the class names the field asks for:
// "iphoneNumberOther" (the phone numeric pad), "iPhoneFullSpaceOtherStyle" (the full phone keyboard)
// and "iPadKeyboardSpaceHD" (the tablet keyboard). Start-up calls install() once; calling it again
// registers them again.
class SecureKeyboards {
public:
    static void install();
};
