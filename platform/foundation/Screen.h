#pragma once
// The main screen: bounds in points and scale (375 × 812 at scale 3 until set; the host app sets its
// own), brightness, and whether it is being captured. Changing the captured flag posts
// kCapturedDidChangeNotification; simulateScreenshot() posts kUserDidTakeScreenshotNotification, as the
// system does when the user takes a screenshot. Read from any thread.

#include <mutex>

namespace platform {

class Screen {
public:
    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size& other) const = default;
    };
    static constexpr const char* kCapturedDidChangeNotification = "UIScreenCapturedDidChangeNotification";
    static constexpr const char* kUserDidTakeScreenshotNotification = "UIApplicationUserDidTakeScreenshotNotification";

    static Screen& main();

    // The bounds' size in points (the origin is always 0, 0).
    Size bounds() const;
    double scale() const;
    // 0 to 1; 0.5 until set.
    double brightness() const;
    bool isCaptured() const;

    void setBounds(Size size);
    void setScale(double scale);
    // Clamped to 0...1.
    void setBrightness(double brightness);
    // Posts the captured-did-change notification (outside the lock) when the flag changes.
    void setCaptured(bool captured);
    void simulateScreenshot();

    // Bounds, scale, brightness and the captured flag back to their defaults (nothing is posted).
    void reset();

private:
    Screen() = default;

    mutable std::mutex mutex_;
    Size bounds_{375, 812};
    double scale_ = 3;
    double brightness_ = 0.5;
    bool captured_ = false;

    template <typename T> friend class Immortal;
};

} // namespace platform
