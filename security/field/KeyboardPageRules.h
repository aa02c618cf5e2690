#pragma once
// How each page of the secure field's keyboards departs from the common key dispatch, one row per page:
// which keys click, how a character is refused and announced, what delete does on an empty value, which
// function keys show a pressed picture while touched, and whether a release clears the pressed pictures
// and the bubble at once or 0.2 s later. Which keys type and which act on touch began follows from the
// roles of the page's key table (KeyboardGeometry.h). Keyboard::dispatchKeyEvent reads these rows.
#include "security/field/Keyboard.h"
#include "security/field/KeyboardGeometry.h"

struct KeyboardPageRules {
    // Keys 0 to soundingLast click and vibrate on touch began.
    int soundingLast;
    Keyboard::CharacterRule character;
    Keyboard::EmptyDelete emptyDelete;
    bool delayedRelease;
    // Done and the wide key show their pressed pictures while touched, as delete does on every page.
    bool pressesDoneAndWide;

    bool showsPressedPicture(KeyRole role) const {
        return role == KeyRole::Delete || (pressesDoneAndWide && (role == KeyRole::Done || role == KeyRole::Wide));
    }

    static const KeyboardPageRules kNumberPad;
    static const KeyboardPageRules kFullLetters;
    static const KeyboardPageRules kFullNumbers;
    static const KeyboardPageRules kFullSymbols;
    static const KeyboardPageRules kTablet;
};
