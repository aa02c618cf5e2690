#pragma once
// The engine's table of known error codes: for each negative code its error type, its group and, for the
// degradation codes, the universal (cross-platform) code it stands for. The table is built once and never
// changes, so every look-up may run on any thread.

#include "platform/foundation/Value.h"

#include <string>

// Error types of the table.
enum class VLSDKErrorType : int {
    JS_ERROR = 0,
    NATIVE_ERROR = 1,
    RENDER_ERROR = 2,
    DEGRAD_ERROR = 3,
    DOWN_LOAD_ERROR = 4,
};

// Error groups of the table.
enum class VLSDKErrorGroup : int {
    JS = 0,
    NATIVE = 1,
    NET = 2,
};

class VLSDKErrCodeUtil {
public:
    // The table: an immutable dictionary from the code's decimal text (our dictionaries have text keys)
    // to {"type", "group", "alias" where present}, in the table's order; the same object on every call.
    static const platform::Value& getMap();

    // The entry's type (a VLSDKErrorType), or NATIVE_ERROR for a code that is not in the table.
    static int getErrorTypeByCode(int code);
    // The entry's group (a VLSDKErrorGroup), or NATIVE for a code that is not in the table.
    static int getErrorGroupByCode(int code);
    static std::string convertTypeToStringName(int type);
    static std::string convertGroupToStringName(int group);
    // The alias's decimal text when the code has one, else the code's own.
    static std::string convertToUniversalCode(int code);
};
