#pragma once
// An image view: shows a picture in its layer by the view's content mode. An animated image, or a list of
// animation images, plays while animating: the frame shown follows the platform clock (each frame its
// share of the duration), for the repeat count given (0: for ever), and the still image returns when the
// animation stops. An animated image starts playing when it is set.

#include "platform/foundation/Timer.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class ImageView : public View {
public:
    // Sees every image given to setImage and answers the one the view keeps and shows (the monochrome
    // mode greys images there). Process-wide, on the main thread; an empty function removes it.
    using ImageHook =
        std::function<std::shared_ptr<const Image>(const ImageView& view, std::shared_ptr<const Image> image)>;
    static void setImageHook(ImageHook hook);

    static std::shared_ptr<ImageView> create(std::shared_ptr<const Image> image = nullptr);
    ~ImageView() override;

    std::shared_ptr<const Image> image() const { return image_; }
    void setImage(std::shared_ptr<const Image> image);
    std::shared_ptr<const Image> highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<const Image> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    const std::vector<std::shared_ptr<const Image>>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<std::shared_ptr<const Image>> images);
    // Seconds of one pass; 0 means 1/30 s per frame.
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
    size_t animationRepeatCount() const { return repeatCount_; }
    void setAnimationRepeatCount(size_t count) { repeatCount_ = count; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timer_ != nullptr; }
    // The frame shown now (the still image when not animating).
    std::shared_ptr<const Image> displayedImage() const { return shown_; }

    Size sizeThatFits(Size size) const override;
    std::optional<Size> intrinsicContentSize() const override;

private:
    void show(std::shared_ptr<const Image> image);
    void showStill();
    void tick();
    const std::vector<std::shared_ptr<const Image>>& frames() const;
    double passDuration() const;

    std::shared_ptr<const Image> image_;
    std::shared_ptr<const Image> highlightedImage_;
    std::shared_ptr<const Image> shown_;
    bool highlighted_ = false;
    std::vector<std::shared_ptr<const Image>> animationImages_;
    double animationDuration_ = 0;
    size_t repeatCount_ = 0;
    std::shared_ptr<Timer> timer_;
    double startTime_ = 0;
};

} // namespace platform
