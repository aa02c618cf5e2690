/*
 * Turns platform callbacks into text lines that a test can compare. A recording override formats
 * its arguments with the small helpers here, hands the finished line to record() and, where the
 * callback has a result, returns 0. The lines gather in one vector behind a mutex, so callbacks on
 * one thread and a reader on another do not collide. The null side adds only the undefined
 * measurement and the forwarding of posted tasks.
 */
#include "tests/support/engine-runtime/CorePlatformSides.h"

#include "engine/runtime/base/VLComponentThreadInterface.h"

#include <sstream>

namespace vltest {

using namespace VellCore;

namespace {

// Building a std::string from a null pointer is undefined behaviour, so null becomes visible text,
// and a null ref reads differently from an empty one.
std::string text(const char* value) {
    return value == nullptr ? "(null)" : value;
}

// The stream's default format keeps six significant digits and no trailing zeros: 100.0f gives
// "100" and 0.5f gives "0.5", where std::to_string would give "100.000000".
std::string number(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// A null list gives "none" and an empty one "[]", so the two can be told apart. Pairs keep the
// list's order, and duplicates stay.
std::string describe(const PairList* list) {
    if (list == nullptr) {
        return "none";
    }
    std::string out = "[";
    for (const auto& [key, value] : *list) {
        // A length of 1 means only the opening bracket is there, so no comma is due. Pairs a=1 and
        // b=2 grow the text to "[(a, 1)" and then "[(a, 1), (b, 2)".
        out += (out.size() > 1 ? ", (" : "(") + key + ", " + value + ")";
    }
    return out + "]";
}

} // namespace

VLCoreSize NullCorePlatformSide::InvokeMeasureFunction(const char*, int64_t, float, MeasureMode, float, MeasureMode) {
    return VLCoreSize{kVLCoreUndefined, kVLCoreUndefined, 0, 0};
}

void NullCorePlatformSide::PostTaskOnComponentThread(std::function<void()> task) {
    // An empty std::function throws when invoked, which would happen later on the component
    // thread, so it is dropped here.
    if (task) {
        VLPerformBlockOnComponentThread(std::move(task));
    }
}

std::vector<std::string> RecordingCorePlatformSide::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> RecordingCorePlatformSide::actionNames() const {
    std::vector<std::string> names;
    // calls() takes the lock and returns a copy. Holding mutex_ around this loop would lock a
    // non-recursive mutex twice.
    for (const auto& call : calls()) {
        names.push_back(call.substr(0, call.find('(')));
    }
    return names;
}

void RecordingCorePlatformSide::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// The line is formatted before the lock is taken, which keeps the locked part down to the push.
// Lines from several threads stand in the order in which they got the lock.
void RecordingCorePlatformSide::record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
}

void RecordingCorePlatformSide::ReportException(const char* pageId, const char* function, const char* exception) {
    record("ReportException(" + text(pageId) + ", " + text(function) + ", " + text(exception) + ")");
}

void RecordingCorePlatformSide::TriggerVSync(const char* pageId) {
    record("TriggerVSync(" + text(pageId) + ")");
}

int RecordingCorePlatformSide::AddEvent(const char* pageId, const char* ref, const char* event) {
    record("AddEvent(" + text(pageId) + ", " + text(ref) + ", " + text(event) + ")");
    return 0;
}

int RecordingCorePlatformSide::RemoveEvent(const char* pageId, const char* ref, const char* event) {
    record("RemoveEvent(" + text(pageId) + ", " + text(ref) + ", " + text(event) + ")");
    return 0;
}

int RecordingCorePlatformSide::CreateBody(const char* pageId, const char* type, const char* ref, const StyleMap&,
                                          const StyleMap&, const EventSet&, const VLCoreMargin&, const VLCorePadding&,
                                          const VLCoreBorderWidth&) {
    // Styles, attributes, events and box widths are left out of the line, so a test that compares
    // lines does not notice a change in them.
    record("CreateBody(" + text(pageId) + ", " + text(type) + ", " + text(ref) + ")");
    return 0;
}

int RecordingCorePlatformSide::AddElement(const char* pageId, const char* type, const char* ref, int& index,
                                          const char* parentRef, const StyleMap&, const StyleMap&, const EventSet&,
                                          const VLCoreMargin&, const VLCorePadding&, const VLCoreBorderWidth&, bool) {
    record("AddElement(" + text(pageId) + ", " + text(type) + ", " + text(ref) + ", " + std::to_string(index) + ", " +
           text(parentRef) + ")");
    return 0;
}

int RecordingCorePlatformSide::Layout(const char* pageId, const char* ref, float top, float, float left, float,
                                      float height, float width, bool, int) {
    // The line gives top, left, width, height, though height comes before width in the parameters:
    // top 10, left 5, height 20, width 100 ends in "10, 5, 100, 20". Bottom, right, direction and
    // index are not written.
    record("Layout(" + text(pageId) + ", " + text(ref) + ", " + number(top) + ", " + number(left) + ", " +
           number(width) + ", " + number(height) + ")");
    return 0;
}

int RecordingCorePlatformSide::UpdateStyle(const char* pageId, const char* ref, const PairList* styles, const PairList*,
                                           const PairList*, const PairList*) {
    // Just the first list is described. A change that arrives in the margin, padding or border
    // list still records a line, but without its values.
    record("UpdateStyle(" + text(pageId) + ", " + text(ref) + ", " + describe(styles) + ")");
    return 0;
}

int RecordingCorePlatformSide::UpdateAttr(const char* pageId, const char* ref, const PairList* attributes) {
    record("UpdateAttr(" + text(pageId) + ", " + text(ref) + ", " + describe(attributes) + ")");
    return 0;
}

int RecordingCorePlatformSide::CreateFinish(const char* pageId) {
    record("CreateFinish(" + text(pageId) + ")");
    return 0;
}

int RecordingCorePlatformSide::RenderSuccess(const char* pageId) {
    record("RenderSuccess(" + text(pageId) + ")");
    return 0;
}

int RecordingCorePlatformSide::RemoveElement(const char* pageId, const char* ref) {
    record("RemoveElement(" + text(pageId) + ", " + text(ref) + ")");
    return 0;
}

int RecordingCorePlatformSide::MoveElement(const char* pageId, const char* ref, const char* parentRef, int index) {
    record("MoveElement(" + text(pageId) + ", " + text(ref) + ", " + text(parentRef) + ", " + std::to_string(index) +
           ")");
    return 0;
}

int RecordingCorePlatformSide::AppendTreeCreateFinish(const char* pageId, const char* ref) {
    record("AppendTreeCreateFinish(" + text(pageId) + ", " + text(ref) + ")");
    return 0;
}

} // namespace vltest
