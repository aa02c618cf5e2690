#pragma once
// Platform values travelling through the render core as texts. A list or dictionary travels as its JSON
// text followed by the JSON marker (tab, line feed, tab, carriage return), null as the marker alone,
// numbers as decimal text; a container that must not be written as JSON travels as a handle: "0x", a
// number in lower-case hex and the handle marker (tab, tab, line feed, carriage return). Handles are held
// in a locked table, tagged with the page that encoded them, until decoded or until the page closes.

#include "platform/foundation/Value.h"

#include <functional>
#include <optional>
#include <string>

extern const char* const kVLJSONMarker;
extern const char* const kVLHandleMarker;

// Encodes the value and hands its text to `callback`; not called when the value has no text form.
void ConvertToCString(const platform::Value& value, const std::function<void(const char* text)>& callback);
// The JSON or handle form of a list or dictionary; none for anything else or when it cannot be written.
std::optional<std::string> TO_JSON(const platform::Value& value);
// Decodes a text: the JSON form parsed (mutable containers), the null form, a handle taken out of the
// table; anything else (an unknown handle too) is the text itself.
platform::Value TO_OBJECT(const std::string& text);
// The page whose values the calling thread converts (names the page in reports and tags its handles).
void SetConvertCurrentPage(const std::string& pageId);
std::string ConvertCurrentPage();
// The three switches of the converters (all false until set).
void ConvertSwitches(bool isIOS13, bool useMRCForInvalidJSONObject, bool alwaysUseMRC);
// Releases every handle the page encoded and nobody decoded.
void ReleaseConvertHandlesOfPage(const std::string& pageId);
// Handles waiting to be decoded (for tests).
size_t ConvertHandleCountForTesting();
void ResetConvertersForTesting();
