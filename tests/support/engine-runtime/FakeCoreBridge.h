/*
 * Lets runtime code drive a bridge with no layout core behind it. Calls arrive through the
 * overrides, which flatten their arguments into one space-separated line and pass it to record();
 * the test then checks the lines with calls() or called(). In the other direction, the test
 * presets answers that the query overrides return. The queries for device size, layout time and
 * affine type leave no line.
 */
#pragma once
// A core bridge for runtime tests that records every call as one line ("setPageArgument 0 url https://…")
// and answers a device size and layout time the test sets.

#include "engine/runtime/bridge/VLCoreBridgeInterface.h"

#include <mutex>
#include <string>
#include <vector>

namespace vltest {

// Lines follow the order in which threads get the lock in record(), so with several threads
// calling at once their relative order is not fixed.
class FakeCoreBridge : public VLCoreBridgeInterface {
public:
    // Returns a snapshot, so lines recorded later do not appear in a result already taken.
    std::vector<std::string> calls() const;
    // Whether a recorded call equals the line.
    bool called(const std::string& line) const;
    // Changes the answer without adding a line, unlike setDeviceSize(), which does both.
    void setDeviceSizeAnswer(platform::Size size);
    void setLayoutTimeAnswer(double milliseconds);
    // Sets one answer for all pages; the page id given to isKeepingRawCssStyles() shows up in the
    // log but does not affect the result.
    void setKeepsRawCssStyles(bool keeps);
    // Whether each call ran on the main thread, in call order.
    std::vector<bool> callsOnMainThread() const;

    void install() override { record("install"); }
    // The body value is left out of the line, as are the values of the element, attribute and
    // style calls below, so tests can check the target and order of such calls but not their
    // content.
    void callCreateBody(const std::string& pageId, const platform::Value&) override {
        record("callCreateBody " + pageId);
    }
    void callAddElement(const std::string& pageId, const std::string& parentRef, const platform::Value&,
                        int64_t index) override {
        // With page "0", parent "_root" and index -1 the line is "callAddElement 0 _root -1".
        record("callAddElement " + pageId + " " + parentRef + " " + std::to_string(index));
    }
    void callUpdateAttrs(const std::string& pageId, const std::string& ref, const platform::Value&) override {
        record("callUpdateAttrs " + pageId + " " + ref);
    }
    void callUpdateStyle(const std::string& pageId, const std::string& ref, const platform::Value&) override {
        record("callUpdateStyle " + pageId + " " + ref);
    }
    void callRemoveElement(const std::string& pageId, const std::string& ref) override {
        record("callRemoveElement " + pageId + " " + ref);
    }
    void callMoveElement(const std::string& pageId, const std::string& ref, const std::string& parentRef,
                         int64_t index) override {
        // The element comes before its new parent, so moving "a" under "b" to index 2 on page "0"
        // reads "callMoveElement 0 a b 2".
        record("callMoveElement " + pageId + " " + ref + " " + parentRef + " " + std::to_string(index));
    }
    void callAddEvent(const std::string& pageId, const std::string& ref, const std::string& event) override {
        record("callAddEvent " + pageId + " " + ref + " " + event);
    }
    void callRemoveEvent(const std::string& pageId, const std::string& ref, const std::string& event) override {
        record("callRemoveEvent " + pageId + " " + ref + " " + event);
    }
    void callCreateFinish(const std::string& pageId) override { record("callCreateFinish " + pageId); }
    void callRefreshFinish(const std::string& pageId) override { record("callRefreshFinish " + pageId); }
    void callUpdateFinish(const std::string& pageId) override { record("callUpdateFinish " + pageId); }
    void setPageArgument(const std::string& pageId, const std::string& key, const std::string& value) override {
        record("setPageArgument " + pageId + " " + key + " " + value);
    }
    bool isKeepingRawCssStyles(const std::string& pageId) override;
    void reloadPageLayout(const std::string& pageId) override { record("reloadPageLayout " + pageId); }
    void closePage(const std::string& pageId) override { record("closePage " + pageId); }
    void setViewportWidth(const std::string& pageId, double width) override;
    void setPageRequired(const std::string& pageId, double width, double height) override;
    void setDeviceSize(const platform::Size& size) override;
    platform::Size getDeviceSize() override;
    double getLayoutTime(const std::string& pageId) override;
    void registerCoreEnv(const std::string& key, const std::string& value) override {
        record("registerCoreEnv " + key + " " + value);
    }
    void registerComponentAffineType(const std::string& type, const std::string& asType) override {
        record("registerComponentAffineType " + type + " " + asType);
    }
    // Answers false even for a pair that was passed to registerComponentAffineType(), since
    // registrations are logged but not stored.
    bool isComponentAffineType(const std::string&, const std::string&) override { return false; }
    void convertSwitches(bool is13, bool invalid, bool always) override;

private:
    // Takes mutex_ itself, so an override must call it without holding the lock.
    void record(std::string line);

    // Guards the fields below; mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    // Runs parallel to calls_, with one entry per line.
    std::vector<bool> onMain_;
    // Answered until the test or a setDeviceSize() call replaces it.
    platform::Size deviceSize_{375, 812};
    double layoutTime_ = 0;
    bool keepsRawCssStyles_ = false;
};

} // namespace vltest
