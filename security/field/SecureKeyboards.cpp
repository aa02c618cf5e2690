/*
 * Ties the three keyboard names held by QuillerUITextField to concrete classes in the shared
 * registry, so this must run before a field asks for a keyboard by one of those names.
 */
#include "security/field/SecureKeyboards.h"

#include "security/field/Keyboard.h"
#include "security/field/QuillerUITextField.h"
#include "security/field/iPadKeyboardSpaceHD.h"
#include "security/field/iPhoneFullSpaceOtherStyle.h"
#include "security/field/iphoneNumberOther.h"

void SecureKeyboards::install() {
    KeyboardRegistry& registry = KeyboardRegistry::shared();
    registry.registerClass<iphoneNumberOther>(QuillerUITextField::kNumberKeyboard);
    registry.registerClass<iPhoneFullSpaceOtherStyle>(QuillerUITextField::kFullKeyboard);
    registry.registerClass<iPadKeyboardSpaceHD>(QuillerUITextField::kTabletKeyboard);
}
