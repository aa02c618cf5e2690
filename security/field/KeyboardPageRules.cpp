// The rows of the pages' differences.
#include "security/field/KeyboardPageRules.h"

using RefuseAt = Keyboard::RefuseAt;
using Announce = Keyboard::Announce;
using EmptyDelete = Keyboard::EmptyDelete;

// The toggle (12) is silent.
const KeyboardPageRules KeyboardPageRules::kNumberPad{
    11, {RefuseAt::Equal, Announce::NotificationThenBlock, true}, EmptyDelete::PostEmptyText, false, false};

// 41 is the last index of the letters table (36 characters and six function keys), so Hide clicks
// here too. A key added to that table needs this number raised.
const KeyboardPageRules KeyboardPageRules::kFullLetters{
    41, {RefuseAt::AtLeast, Announce::NotificationThenBlock, true}, EmptyDelete::Nothing, true, false};

// Hide (14) is silent.
const KeyboardPageRules KeyboardPageRules::kFullNumbers{
    13, {RefuseAt::Equal, Announce::BlockThenNotification, false}, EmptyDelete::ActWithoutRemoving, false, false};

// 36 is Hide, the last key after 32 characters and four other function keys, so the whole page
// clicks.
const KeyboardPageRules KeyboardPageRules::kFullSymbols{
    36, {RefuseAt::AtLeast, Announce::BlockThenNotification, false}, EmptyDelete::Nothing, true, false};

// Every key clicks.
const KeyboardPageRules KeyboardPageRules::kTablet{
    30, {RefuseAt::AtLeast, Announce::BlockThenNotification, false}, EmptyDelete::PostEmptyText, false, true};
