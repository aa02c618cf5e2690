#pragma once
// The network-error page of the page containers: an image, a description and the back and retry
// buttons, whose taps reach the delegate.

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

// Both operations are optional; a delegate that does not answer one keeps the default, which does nothing.
class ZEVErrorViewDelegate {
public:
    virtual ~ZEVErrorViewDelegate() = default;
    virtual void onclick_refresh() {}
    virtual void onclick_back() {}
};

class ZEVErrorView : public platform::View {
public:
    static constexpr const char* kDescription = "网络加载异常，请重试";
    static constexpr const char* kButtonColor = "#6291EA";

    // Builds the error page in the frame.
    static std::shared_ptr<ZEVErrorView> initErrorViewWithFrame(const platform::Rect& frame);

    void updateDescription(const std::string& text);
    void ZEV_click_refreshBtn(platform::Button& button);
    void ZEV_click_backBtn(platform::Button& button);

    std::shared_ptr<ZEVErrorViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZEVErrorViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<platform::Label> descriptionLabel() const { return descriptionLabel_.lock(); }
    std::shared_ptr<platform::Button> backButton() const { return backButton_.lock(); }
    std::shared_ptr<platform::Button> refreshButton() const { return refreshButton_.lock(); }

private:
    void build();

    std::weak_ptr<ZEVErrorViewDelegate> delegate_;
    std::weak_ptr<platform::Label> descriptionLabel_;
    std::weak_ptr<platform::Button> backButton_;
    std::weak_ptr<platform::Button> refreshButton_;
};
