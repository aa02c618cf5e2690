#pragma once
// The thin loading bar of the web container: a track (the view itself) and an inner bar laid from the
// left edge whose width is the shown fraction; colours or images paint either.

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>

class ZEVProgressView : public platform::View {
public:
    static std::shared_ptr<ZEVProgressView> initWithFrame(const platform::Rect& frame);
    // Style 0 plain, 1 rounded track, 2 rounded track and rounded bar.
    static std::shared_ptr<ZEVProgressView> initWithFrame(const platform::Rect& frame, int64_t style);

    void setProgressViewStyle(int64_t style);
    int64_t progressViewStyle() const { return progressViewStyle_; }
    void setTrackTintColor(std::optional<platform::Color> color);
    const std::optional<platform::Color>& trackTintColor() const { return trackTintColor_; }
    // Values above 1 are stored as 1.
    void setProgress(float progress);
    float progress() const { return progress_; }
    void setProgressTintColor(std::optional<platform::Color> color);
    const std::optional<platform::Color>& progressTintColor() const { return progressTintColor_; }
    void setTrackImage(std::shared_ptr<const platform::Image> image);
    const std::shared_ptr<const platform::Image>& trackImage() const { return trackImage_; }
    // Animated: the bar moves to its new width over 0.5 seconds.
    void setProgress(float progress, bool animated);
    void setIsTile(bool tile);
    bool isTile() const { return isTile_; }
    void setProgressImage(std::shared_ptr<const platform::Image> image);
    const std::shared_ptr<const platform::Image>& progressImage() const { return progressImage_; }
    // The image drawn over a fresh canvas the size of the view at the screen's scale.
    std::shared_ptr<const platform::Image>
    stretchableWithImage(const std::shared_ptr<const platform::Image>& image) const;

    const std::shared_ptr<platform::View>& progressView() const { return progressView_; }

private:
    platform::Color patternFor(const std::shared_ptr<const platform::Image>& image) const;
    platform::Rect barFrame() const;

    std::shared_ptr<platform::View> progressView_;
    float progress_ = 0;
    bool isTile_ = false;
    int64_t progressViewStyle_ = 0;
    std::optional<platform::Color> progressTintColor_;
    std::optional<platform::Color> trackTintColor_;
    std::shared_ptr<const platform::Image> progressImage_;
    std::shared_ptr<const platform::Image> trackImage_;
};
