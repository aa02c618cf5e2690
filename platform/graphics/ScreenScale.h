#pragma once
// The main screen's scale (pixels per point), which bitmaps and named images use by default. The screen
// of the platform substitute is 375×812 points at scale 3 unless a host or test sets another.

namespace platform {

double mainScreenScale();
// Values that are not positive and finite are ignored.
void setMainScreenScale(double scale);

} // namespace platform
