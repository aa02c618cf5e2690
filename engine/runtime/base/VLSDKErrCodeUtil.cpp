/*
 * Answers questions about error codes from one compile-time list. On first use the list is turned
 * into two views kept together: an ordered map from integer code to row for the look-ups, and a
 * dictionary with text keys that callers receive whole. The type, group and universal-code
 * functions share one find step and have a fixed answer for a code the list lacks. The two name
 * functions leave the table alone and switch on the number they are given.
 */
#include "engine/runtime/base/VLSDKErrCodeUtil.h"

#include "platform/foundation/Immortal.h"

#include <map>
#include <mutex>

namespace {

constexpr int JS_ERROR = static_cast<int>(VLSDKErrorType::JS_ERROR);
constexpr int NATIVE_ERROR = static_cast<int>(VLSDKErrorType::NATIVE_ERROR);
constexpr int RENDER_ERROR = static_cast<int>(VLSDKErrorType::RENDER_ERROR);
constexpr int DEGRAD_ERROR = static_cast<int>(VLSDKErrorType::DEGRAD_ERROR);
constexpr int DOWN_LOAD_ERROR = static_cast<int>(VLSDKErrorType::DOWN_LOAD_ERROR);
constexpr int JS = static_cast<int>(VLSDKErrorGroup::JS);
constexpr int NATIVE = static_cast<int>(VLSDKErrorGroup::NATIVE);
constexpr int NET = static_cast<int>(VLSDKErrorGroup::NET);

// One row of the list; type and group hold the integer values of the two enums.
struct Entry {
    int code;
    int type;
    int group;
    int alias; // 0 when the code has none
};

// The order of the rows is the order of the dictionary getMap() hands out, so moving one is
// visible to its readers. Each code belongs here once: for a repeated code the look-up map would
// keep the first row, while both would go into the dictionary's rows.
constexpr Entry kEntries[] = {
    {-1001, NATIVE_ERROR, NATIVE, 0},
    {-1002, NATIVE_ERROR, NATIVE, 0},
    {-1003, NATIVE_ERROR, NATIVE, 0},
    {-1099, NATIVE_ERROR, NATIVE, 0},
    {-2001, NATIVE_ERROR, NATIVE, 0},
    {-2100, NATIVE_ERROR, NATIVE, 0},
    {-2012, NATIVE_ERROR, NATIVE, 0},
    {-2013, JS_ERROR, JS, 0},
    {-2099, JS_ERROR, JS, 0},
    {-2120, NATIVE_ERROR, NATIVE, 0},
    {-2101, NATIVE_ERROR, NATIVE, 0},
    {-2102, NATIVE_ERROR, NATIVE, 0},
    {-2103, NATIVE_ERROR, NATIVE, 0},
    {-2104, NATIVE_ERROR, NATIVE, 0},
    {-2105, NATIVE_ERROR, NATIVE, 0},
    {-2106, NATIVE_ERROR, NATIVE, 0},
    {-2107, NATIVE_ERROR, NATIVE, 0},
    {-2110, NATIVE_ERROR, NATIVE, 0},
    {-2111, NATIVE_ERROR, NATIVE, 0},
    {-2199, NATIVE_ERROR, NATIVE, 0},
    {-2201, NATIVE_ERROR, NATIVE, 0},
    {-2202, NATIVE_ERROR, NATIVE, 0},
    {-2203, NATIVE_ERROR, NATIVE, 0},
    {-2205, NATIVE_ERROR, NATIVE, 0},
    {-2204, NATIVE_ERROR, NATIVE, 0},
    {-2299, NATIVE_ERROR, NATIVE, 0},
    {-9000, NATIVE_ERROR, NATIVE, 0},
    {-9100, NATIVE_ERROR, NATIVE, 0},
    {-9200, DOWN_LOAD_ERROR, NATIVE, 0},
    {-9300, NATIVE_ERROR, NATIVE, 0},
    {-9400, JS_ERROR, JS, 0},
    {-9401, JS_ERROR, JS, 0},
    {-9402, JS_ERROR, JS, 0},
    {-9403, JS_ERROR, JS, 0},
    {-9500, DEGRAD_ERROR, NATIVE, -1000},
    {-9501, DEGRAD_ERROR, NET, -1003},
    {-9502, DEGRAD_ERROR, NET, -1004},
    {-9505, DEGRAD_ERROR, NATIVE, -1007},
    {-9503, DEGRAD_ERROR, NATIVE, -1005},
    {-9504, DEGRAD_ERROR, NET, -1008},
    {-9600, NATIVE_ERROR, NATIVE, 0},
    {-9601, NATIVE_ERROR, NATIVE, 0},
    {-9602, NATIVE_ERROR, NATIVE, 0},
    {-9603, NATIVE_ERROR, NATIVE, 0},
    {-9700, RENDER_ERROR, JS, 0},
    {-9701, RENDER_ERROR, NATIVE, 0},
    {-9801, JS_ERROR, JS, 0},
    {-9802, JS_ERROR, JS, 0},
    {-9900, NATIVE_ERROR, NATIVE, 0},
    {-9901, RENDER_ERROR, NATIVE, 0},
};

struct Table {
    std::map<int, Entry> byCode;
    platform::Value map;

    Table() {
        std::vector<std::pair<std::string, platform::Value>> rows;
        for (const Entry& entry : kEntries) {
            byCode.emplace(entry.code, entry);
            platform::Value row = platform::Value::dictionary({{"type", entry.type}, {"group", entry.group}});
            // The member is added only where there is an alias, so readers recognise its absence:
            // -9501 gives type 3, group 2 and alias -1003, while -1001 gives just type 1 and group
            // 1.
            if (entry.alias != 0) {
                row.asDictionary()->setObject(entry.alias, "alias");
            }
            rows.emplace_back(std::to_string(entry.code), row.copy());
        }
        // The false asks for an immutable dictionary, since this one object is shared by all
        // callers.
        map = platform::Value(platform::makeDictionary(std::move(rows), false));
    }

    // Null for an unknown code. The pointer stays good because the map is not changed after
    // construction.
    const Entry* find(int code) const {
        auto it = byCode.find(code);
        return it == byCode.end() ? nullptr : &it->second;
    }
};

const Table& table() {
    static platform::Immortal<Table> instance;
    return instance.get();
}

} // namespace

const platform::Value& VLSDKErrCodeUtil::getMap() {
    return table().map;
}

int VLSDKErrCodeUtil::getErrorTypeByCode(int code) {
    const Entry* entry = table().find(code);
    return entry != nullptr ? entry->type : NATIVE_ERROR;
}

int VLSDKErrCodeUtil::getErrorGroupByCode(int code) {
    const Entry* entry = table().find(code);
    return entry != nullptr ? entry->group : NATIVE;
}

// Value 1 has no case of its own: it reaches the default together with numbers outside the enum.
std::string VLSDKErrCodeUtil::convertTypeToStringName(int type) {
    switch (type) {
    case JS_ERROR:
        return "JS_ERROR";
    case RENDER_ERROR:
        return "RENDER_ERROR";
    case DEGRAD_ERROR:
        return "DEGRAD_ERROR";
    case DOWN_LOAD_ERROR:
        return "DOWN_LOAD_ERROR";
    default:
        return "NATIVE_ERROR";
    }
}

std::string VLSDKErrCodeUtil::convertGroupToStringName(int group) {
    switch (group) {
    case JS:
        return "JS";
    case NET:
        return "NET";
    default:
        return "NATIVE";
    }
}

std::string VLSDKErrCodeUtil::convertToUniversalCode(int code) {
    const Entry* entry = table().find(code);
    // -9502 becomes "-1004"; -1001 has alias 0 and stays "-1001", as does a code without a row.
    return std::to_string(entry != nullptr && entry->alias != 0 ? entry->alias : code);
}
