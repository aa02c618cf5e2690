#pragma once
// The view an embedded page shows when its nested page fails to render: the engine's load-error picture
// filling the view, and a tap anywhere on it telling the delegate, which renders the page again.

#include "platform/ui/View.h"

#include <memory>

namespace platform {
class GestureRecognizer;
class ImageView;
} // namespace platform

class VLErrorViewDelegate {
public:
    virtual ~VLErrorViewDelegate() = default;
    virtual void onclickErrorView() = 0;
};

class VLErrorView : public platform::View {
public:
    static constexpr const char* kImageName = "vl_load_error@3x";
    static constexpr const char* kImageType = "png";

    // `initWithFrame:`: the picture from the engine's bundle, else from the main bundle; an empty view
    // that still answers taps when neither has it.
    static std::shared_ptr<VLErrorView> create(const platform::Rect& frame);

    std::shared_ptr<VLErrorViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::weak_ptr<VLErrorViewDelegate>& delegate) { delegate_ = delegate; }
    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }

    // The tap recogniser's action: the delegate's onclickErrorView.
    void tapGesture(platform::GestureRecognizer& recognizer);

private:
    std::weak_ptr<VLErrorViewDelegate> delegate_;
    std::shared_ptr<platform::ImageView> imageView_;
};
