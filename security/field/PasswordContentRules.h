#pragma once
// What a typed password consists of, without revealing it: whole-text pattern tests, run counters,
// the character-class mask, the content-type code and the two strength grades the secure field
// reports to its page. Each takes the value as text; an absent value is the empty text.
#include <string_view>

// Whole-text pattern tests.
bool validatenumber(std::string_view s);               // ^[0-9]*$
bool validatelowerletter(std::string_view s);          // ^[a-z]+$
bool validateupperletter(std::string_view s);          // ^[A-Z]+$
bool validatelowerLetterAndNumber(std::string_view s); // ^[a-z0-9]+$
bool validateupperLetterAndNumber(std::string_view s); // ^[A-Z0-9]+$
bool validateletter(std::string_view s);               // ^[a-zA-Z]+$
bool validateLetterAndNumber(std::string_view s);      // ^[a-zA-Z0-9]+$
bool validatepunct(std::string_view s);                // [^a-zA-Z0-9]+$
bool validateLetterAndSymbol(std::string_view s);      // [^0-9]+$
bool validateNumberAndSymbol(std::string_view s);      // [^a-zA-Z]+$

// The longest run of ascending (descending) neighbours within one class, with 9 -> 0, z -> a and
// Z -> A wrapping; the largest number of times one character occurs anywhere.
unsigned upserial(std::string_view s);
unsigned downserial(std::string_view s);
unsigned sameserial(std::string_view s);

// 1 if the value holds a digit, 2 if a letter, 4 if any other character.
int checkPswdContents(std::string_view s);
// 0 empty, 1 digits, 2 one case of letters, 3 one case of letters and digits, 6 letters,
// 7 letters and digits, -1 anything with another character.
int getContentType(std::string_view s);
// 'E' empty, 'W' weak, 'M' medium, 'S' strong.
int getContentDegree(std::string_view s);
// 'W', 'M' or 'S'; the empty value is 'W'.
int degree(std::string_view s);
