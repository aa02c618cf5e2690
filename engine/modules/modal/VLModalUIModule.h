#pragma once
// The page module "modal": the short message box ("toast") drawn by the module over the page's window,
// one at a time for the whole process, and the three system dialogs (alert, confirm, prompt) as the
// platform's alert controller presented by the page's view controller.
//
// Threads: the methods arrive on the main thread; the toast and dialog work runs there too.

#include "engine/runtime/module/VLExportTable.h"
#include "engine/runtime/module/VLModuleCallback.h"
#include "engine/runtime/module/VLModuleProtocol.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {
class View;
class Window;
} // namespace platform

class VLModalUIModule : public VLModuleProtocol, public std::enable_shared_from_this<VLModalUIModule> {
public:
    enum DialogType { Alert = 2, Confirm = 3, Prompt = 4 };

    static constexpr double kDefaultMaxWidth = 230;
    static constexpr double kDefaultDuration = 3;

    static void vl_exports(VLExportTable& table);

    // Options {"message", "duration" (seconds), "maxWidth" (points), "animationTime" (seconds)}.
    void toast(platform::Value options);
    // Options {"message", "okTitle"}: answers "".
    void alert(platform::Value options, VLModuleCallback callback);
    // Options {"message", "okTitle", "cancelTitle"}: answers the tapped button's title.
    void confirm(platform::Value options, VLModuleCallback callback);
    // Options {"message", "default", "okTitle", "cancelTitle"}: answers {"result": title, "data": text}.
    void prompt(platform::Value options, VLModuleCallback callback);

    // Shrinks, then fades the toast after `duration` seconds.
    void toast(const std::string& message, double duration);
    // Fades the toast over `animationTime` seconds after `duration` seconds.
    void toast(const std::string& message, double duration, double animationTime);
    // The toast box for the message, placed for the host view's window.
    std::shared_ptr<platform::View> toastViewForMessage(const std::string& message,
                                                        const std::shared_ptr<platform::View>& superView);
    void showToast(const std::shared_ptr<platform::View>& toastView, const std::shared_ptr<platform::View>& superView,
                   double duration);

    // The shared dialog routine: the cancel-style button first, then the default-style one (none when
    // `okTitle` is none); a text field with the placeholder for prompts.
    void alert(const std::optional<std::string>& message, const std::optional<std::string>& okTitle,
               const std::optional<std::string>& cancelTitle, const std::optional<std::string>& defaultText,
               DialogType type, VLModuleCallback callback);

    // Texts unchanged, numbers as their text, anything else none.
    static std::optional<std::string> stringValue(const platform::Value& value);

    double maxWidth() const { return maxWidth_; }

    // The window toasts are placed for and dialogs fall back to: the key window, else the first window.
    static std::shared_ptr<platform::Window> referenceWindow();

private:
    std::shared_ptr<platform::View> hostView() const;

    double maxWidth_ = kDefaultMaxWidth;
};
