#pragma once
// Lengths on the device pixel grid, and page units scaled by the default scale factor. The screen scale
// is the main screen's, read on first use and kept for the process (a later change of screen is not seen).

#include "platform/graphics/Point.h"
#include "platform/graphics/Rect.h"

// The kept screen scale s.
double VLScreenScale();
// ceil(v × s) / s
double VLCeilPixelValue(double value);
// round(v × s) / s, halves away from zero
double VLRoundPixelValue(double value);
// floor(v × s) / s
double VLFloorPixelValue(double value);
// ceil(v × factor × s) / s
double VLPixelScale(double value, double factor);

// The default scale factor f of page units (the portrait screen width over 750).
double VLScreenResizeRadio();
// ceil(f × v × s) / s
double VLPixelResize(double value);
// Origin and size each multiplied by f, unrounded.
platform::Rect VLPixelFrameResize(const platform::Rect& rect);
platform::Point VLPixelPointResize(const platform::Point& point);
