// Reading and showing the rasters of the image and feature commands.
#pragma once

#include "shell/QuorvaneView.h"

#include <string>
#include <vector>

namespace qv {


// Reads a raster with CErdasImage::Open under the wait cursor; false after
// the reader's own message.
bool ReadImageWaiting(CErdasImage& img, const std::string& path);

// Opens a new image window of the application's image template showing the
// image (none: an empty window); a closed handle when no window can be had.
CImageWindowRef OpenCommandImageWindow(CQuorvaneView& view, const CErdasImage* pImage);
// The window the last of these calls opened (closed handle: none, or it was
// closed), for scripts and tests that look at what a command drew.
CImageWindowRef LastCommandImageWindow();

// Opens a new image window of the application's image template showing the
// image (none: an empty window), titled with the path, points drawn at
// their exact positions (no half-pixel offset) and zoom 1:1. A closed
// handle when no window can be had.
CImageWindowRef OpenTitledImageWindow(CQuorvaneView& view, const CErdasImage* pImage, const std::string& title);

// Appends x, y pairs to the window's point overlay and repaints it; nothing
// when the window is closed.
void AddWindowPoints(const CImageWindowRef& wnd, const std::vector<double>& xy);

} // namespace qv
