#pragma once
// A progress bar: a track with a filled part from the left as wide as the progress, which is kept in 0–1
// (a value outside is clamped, one that is not a number reads as 0).

#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

namespace platform {

class ProgressBar : public View {
public:
    static std::shared_ptr<ProgressBar> create(const Rect& frame = Rect());
    ProgressBar();

    double progress() const { return progress_; }
    void setProgress(double progress, bool animated = false);
    // Blue and light grey by default.
    Color progressTintColor() const { return tint_; }
    void setProgressTintColor(Color color);
    Color trackTintColor() const { return track_; }
    void setTrackTintColor(Color color);

    void layoutSubviews() override;

private:
    const std::shared_ptr<Layer>& fill();

    double progress_ = 0;
    Color tint_;
    Color track_;
    std::shared_ptr<Layer> fill_;
};

} // namespace platform
