#pragma once
// The system share sheet: a view controller with the items to share (texts, pictures and links, in
// order), the activity types left out of it, and a completion. Once shown, the user's choice comes as the
// script says and when it says: the sheet dismisses itself, then the completion hears the activity chosen
// (none on a cancel) and whether it was completed. An activity type the sheet leaves out cannot be chosen:
// that choice reads as a cancel. Every sheet shown is recorded. Main thread only.

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

using ActivityItem = std::variant<std::string, std::shared_ptr<const Image>, URL>;

class ActivityViewController : public ViewController {
public:
    static constexpr const char* kActivityTypePrint = "com.apple.UIKit.activity.Print";
    static constexpr const char* kActivityTypeCopyToPasteboard = "com.apple.UIKit.activity.CopyToPasteboard";
    static constexpr const char* kActivityTypeAssignToContact = "com.apple.UIKit.activity.AssignToContact";
    static constexpr const char* kActivityTypeSaveToCameraRoll = "com.apple.UIKit.activity.SaveToCameraRoll";
    static constexpr const char* kActivityTypeMessage = "com.apple.UIKit.activity.Message";
    static constexpr const char* kActivityTypeMail = "com.apple.UIKit.activity.Mail";

    using CompletionWithItemsHandler =
        std::function<void(const std::optional<std::string>& activityType, bool completed, const Error& error)>;

    struct Script {
        // The activity the user picks; none cancels.
        std::optional<std::string> activityType;
        bool completed = false;
        // Seconds after the sheet appears.
        double delay = 0;
    };
    struct Sheet {
        std::vector<ActivityItem> items;
        std::vector<std::string> excludedActivityTypes;
    };

    static std::shared_ptr<ActivityViewController> make(std::vector<ActivityItem> items);
    explicit ActivityViewController(std::vector<ActivityItem> items);

    const std::vector<ActivityItem>& activityItems() const { return items_; }
    const std::vector<std::string>& excludedActivityTypes() const { return excluded_; }
    void setExcludedActivityTypes(std::vector<std::string> types) { excluded_ = std::move(types); }
    void setCompletionWithItemsHandler(CompletionWithItemsHandler handler) { completion_ = std::move(handler); }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // Scripting and records.
    static void setScript(Script script);
    static Script script();
    static std::vector<Sheet> sheets();
    static void clearRecords();

private:
    std::vector<ActivityItem> items_;
    std::vector<std::string> excluded_;
    CompletionWithItemsHandler completion_;
    bool answered_ = false;
};

} // namespace platform
