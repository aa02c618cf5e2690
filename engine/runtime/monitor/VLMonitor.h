#pragma once
// Performance points of a page (tags 0 to 25, each with a start and an end in milliseconds), the page
// record they are committed as once the page has rendered, and the four monitor points reported as
// success or failure alarms, all handed to the host's app-monitor handler. Points without a page go into
// one process-wide dictionary; tags 0 to 2 are always read from it.

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

class VLSDKInstance;
class VLThreadSafeMutableDictionary;

class VLMonitor {
public:
    // Replaces the tag's record with {"start": now, "tag": tag}.
    static void performancePointWillStartWithInstance(int tag, const std::shared_ptr<VLSDKInstance>& instance);
    // Sets "end" to now unless the record has one (the first end wins); no record logs a debug line. The
    // end of tag 6 (first screen) also marks the page's APM record.
    static void performancePointDidEndWithInstance(int tag, const std::shared_ptr<VLSDKInstance>& instance);
    // {"start": 0, "end": value} when the tag has no record yet; a record is never replaced by a value.
    static void performancePointDidSetValueWithInstance(int tag, double value,
                                                        const std::shared_ptr<VLSDKInstance>& instance);
    // Whether the tag's record has both a start and an end.
    static bool performancePointIsRecordedWithInstance(int tag, const std::shared_ptr<VLSDKInstance>& instance);
    // What the tag's record holds, read in one look-up.
    enum class PointRecord {
        None,     // no record: the point was never started nor given a value
        Open,     // a record without both a start and an end
        Recorded, // both a start and an end
    };
    static PointRecord performancePointRecordWithInstance(int tag, const std::shared_ptr<VLSDKInstance>& instance);

    // performanceFinishWithState with state 0.
    static void performanceFinish(const std::shared_ptr<VLSDKInstance>& instance);
    // Builds the page record and commits it on the main thread, by way of the component thread. A state
    // other than 0 does nothing while the analyzer centre is off.
    static void performanceFinishWithState(int64_t state, const std::shared_ptr<VLSDKInstance>& instance);
    // Adds the durations to the record; only for state 0 it reaches the handler and the log.
    static void commitPerformanceWithDict(const platform::Value& record, const std::shared_ptr<VLSDKInstance>& instance,
                                          int64_t state);
    // The instance's performance dictionary, or the process-wide one (made once) for none.
    static std::shared_ptr<VLThreadSafeMutableDictionary>
    performanceDictForInstance(const std::shared_ptr<VLSDKInstance>& instance);
    // "Performance:" and one "\n    key: value," per entry, at the log flag, when the level mask is above 14.
    static void printPerformance(const platform::Value& record);

    static void monitoringPointDidSuccess(int point, const std::optional<std::string>& pageName);
    static void monitoringPointDidFailWithError(int point, const platform::Error& error,
                                                const std::optional<std::string>& pageName);
    // The alarm: a failure's description is logged; the handler gets module "vell", the point's name, the
    // flag, the error's code ("0" without an error), its description and the page name (the top
    // instance's when none is given).
    static void monitoringPoint(int point, bool success, const std::optional<platform::Error>& error,
                                const std::optional<std::string>& pageName);

    // The commit key of a tag, or none outside 0 to 25.
    static std::optional<std::string> commitKey(int tag);

    // Empties the process-wide dictionary.
    static void resetForTesting();
};
