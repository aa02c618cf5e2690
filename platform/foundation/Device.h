#pragma once
// Facts about the device the app runs on, settable by tests and by the host app, read from any thread.
// The system version defaults to "16.0", so every branch for older systems takes the modern side unless a
// test pins an older one. A change of interface style posts kInterfaceStyleDidChangeNotification (the ui
// part turns it into trait changes). A change of orientation posts kOrientationDidChangeNotification, but
// only while someone has asked for orientation notifications, as the platform's device does.

#include <mutex>
#include <string>
#include <string_view>

namespace platform {

class Device {
public:
    enum class Idiom {
        Unspecified = -1,
        Phone = 0, // the default
        Pad = 1,
    };
    enum class LayoutDirection {
        LeftToRight = 0, // the default
        RightToLeft = 1,
    };
    enum class InterfaceStyle {
        Unspecified = 0,
        Light = 1, // the default
        Dark = 2,
    };
    // The platform's numbers: how the device is held.
    enum class Orientation {
        Unknown = 0, // the default, as the platform answers before it has measured anything
        Portrait = 1,
        PortraitUpsideDown = 2,
        LandscapeLeft = 3,
        LandscapeRight = 4,
        FaceUp = 5,
        FaceDown = 6,
    };
    // Posted after the interface style changed; the user info holds "previous" and "style" as integers.
    static constexpr const char* kInterfaceStyleDidChangeNotification = "PlatformInterfaceStyleDidChangeNotification";
    // Posted (no object, no user info) once per change of orientation while notifications are generated.
    static constexpr const char* kOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

    static Device& current();

    std::string systemName() const;    // "iOS"
    std::string systemVersion() const; // "16.0"
    // The system version compared number by number with `version` ("13", "10.2"): true when it is the
    // same or later.
    bool isSystemVersionAtLeast(std::string_view version) const;
    std::string model() const; // "iPhone"
    Idiom idiom() const;
    // The machine field of the kernel's identification (uname) unless set.
    std::string machine() const;
    // A UUID text made once per process unless set.
    std::string identifierForVendor() const;
    // The processors the process may use unless set.
    int processorCount() const;
    LayoutDirection layoutDirection() const;
    InterfaceStyle interfaceStyle() const;
    Orientation orientation() const;
    // Orientation notifications are generated while the begin calls outnumber the end calls (an end
    // without a begin is ignored).
    bool isGeneratingDeviceOrientationNotifications() const;
    void beginGeneratingDeviceOrientationNotifications();
    void endGeneratingDeviceOrientationNotifications();

    void setSystemName(std::string name);
    void setSystemVersion(std::string version);
    void setModel(std::string model);
    void setIdiom(Idiom idiom);
    void setMachine(std::string machine);
    void setIdentifierForVendor(std::string identifier);
    void setProcessorCount(int count);
    void setLayoutDirection(LayoutDirection direction);
    // Posts the change notification (outside the lock) when the style differs from the current one.
    void setInterfaceStyle(InterfaceStyle style);
    // Posts the change notification (outside the lock) when the orientation differs from the current one
    // and notifications are being generated.
    void setOrientation(Orientation orientation);

    // Every fact back to its default (the vendor id is made anew; no orientation notifications).
    void reset();

    // Compares dotted version texts number by number ("10.10" is later than "10.2"): <0, 0 or >0.
    static int compareVersions(std::string_view a, std::string_view b);

private:
    Device();

    mutable std::mutex mutex_;
    std::string systemName_;
    std::string systemVersion_;
    std::string model_;
    Idiom idiom_;
    std::string machine_;
    std::string vendorId_;
    int processorCount_;
    LayoutDirection layoutDirection_;
    InterfaceStyle interfaceStyle_;
    Orientation orientation_;
    int orientationObservers_ = 0;

    template <typename T> friend class Immortal;
};

} // namespace platform
