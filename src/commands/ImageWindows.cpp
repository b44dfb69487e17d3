/*
 * Opens the image windows that the image and feature commands draw into, through the view's
 * OpenImageWindow with the application's image template. The most recently opened handle is kept
 * in a file-local variable for LastCommandImageWindow to return.
 */
#include "commands/ImageWindows.h"

#include "dib/DibDoc.h"
#include "dib/DibView.h"
#include "erdasimg/ErdasImage.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"

namespace qv {

namespace {
// Overwritten by every OpenCommandImageWindow call, with a closed handle when opening failed.
CImageWindowRef s_lastWindow;
} // namespace

bool ReadImageWaiting(CErdasImage& img, const std::string& path)
{
    CWaitCursor wait;
    // The wait cursor lasts for the read; any Open result of 1 or more counts as read.
    return img.Open(path) >= 1;
}

CImageWindowRef OpenCommandImageWindow(CQuorvaneView& view, const CErdasImage* pImage)
{
    s_lastWindow = view.OpenImageWindow(AppImageTemplate(), pImage);
    return s_lastWindow;
}

CImageWindowRef LastCommandImageWindow() { return s_lastWindow; }

CImageWindowRef OpenTitledImageWindow(CQuorvaneView& view, const CErdasImage* pImage, const std::string& title)
{
    CImageWindowRef wnd = OpenCommandImageWindow(view, pImage);
    // A failed open returns the closed handle before any title or view setting is touched.
    if (!wnd)
        return wnd;
    wnd.Doc()->SetTitle(title);
    wnd.Window()->SetTitle(title);
    wnd.View()->m_bNoPixelOffset = 1;
    wnd.View()->m_dZoom = 1.0;
    wnd.Window()->Invalidate();
    return wnd;
}

void AddWindowPoints(const CImageWindowRef& wnd, const std::vector<double>& xy)
{
    if (!wnd)
        return;
    // Points are appended to the document's flat x, y list, so earlier points stay and the repaint
    // shows them all.
    std::vector<double>& points = wnd.Doc()->m_pointXY;
    points.insert(points.end(), xy.begin(), xy.end());
    wnd.Window()->Invalidate();
}

} // namespace qv
