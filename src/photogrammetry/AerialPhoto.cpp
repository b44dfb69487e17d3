/*
 * Models one aerial photograph. Its interior matrix maps a homogeneous pixel (col, row, 1) to an
 * image vector (x, y, -f), and its omega-phi-kappa rotation maps ground directions into the image
 * frame. UpdateMatrices combines the two into the ground-to-pixel and pixel-to-ground matrices
 * that the projections use. Orientation comes from a file or from SetOrientation, and
 * UpdateMatrices must run after any change to the interior or the angles before those matrices are
 * read. The rest of the state is a loaded raster, the ground points projected into it, a display
 * window over it, and lists of picked and selected points.
 */
#include "photogrammetry/AerialPhoto.h"

#include "numerics/Matrix.h"
#include "numerics/NumericCast.h"
#include "platform/AtomicReplace.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "platform/RegularFile.h"

#include <cmath>
#include <new>
#include <utility>

namespace {

// a := b c for 3 x 3 row-pointer matrices (a may not alias b or c).
void Mul3(double** a, double** b, double** c)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = b[i][0] * c[0][j] + b[i][1] * c[1][j] + b[i][2] * c[2][j];
}

void Copy3(double** dst, double** src)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            dst[i][j] = src[i][j];
}

// out = m v.
void Apply3(double** m, const double v[3], double out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
}

// out = m^T v.
void ApplyTransposed3(double** m, const double v[3], double out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = m[0][i] * v[0] + m[1][i] * v[1] + m[2][i] * v[2];
}

// A 3 x 3 work matrix that frees itself.
class CMatrix3 {
public:
    // Throws std::bad_alloc rather than hold a null matrix, so every use can index it directly.
    CMatrix3() : m_m(AllocMatrix(3, 3))
    {
        if (m_m == nullptr)
            throw std::bad_alloc();
    }
    ~CMatrix3() { FreeMatrix(m_m); }
    CMatrix3(const CMatrix3&) = delete;
    CMatrix3& operator=(const CMatrix3&) = delete;
    operator double**() const { return m_m; }

private:
    double** m_m;
};

bool AllFinite3(double** m)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(m[i][j]))
                return false;
    return true;
}

// inv := inverse of m and work := the identity eliminated alongside; false
// (both untouched) when m cannot be inverted.
bool InvertInto(double** m, double** inv, double** work)
{
    CMatrix3 a, id;
    Copy3(a, m);
    double** pId = id;
    MakeIdentity(&pId, 3);
    // The finiteness test also rejects an inverse that rounding has pushed to infinity or NaN even
    // though no pivot was exactly zero.
    if (GaussJordan(a, 3, id, 3) < 0 || !AllFinite3(a))
        return false;
    Copy3(inv, a);
    Copy3(work, id);
    return true;
}

// The interior matrix of a file's values.
void InteriorFromValues(const COrientationValues& v, double** m)
{
    // Rows 0 and 1 are the affine pixel-to-image mapping shifted by the principal point (dX0,
    // dY0). Row 2 yields -dFocal for any pixel (col, row, 1). GetOrientationValues adds the shift
    // back.
    m[0][0] = v.a[0];
    m[0][1] = v.a[1];
    m[0][2] = v.a[2] - v.dX0;
    m[1][0] = v.b[0];
    m[1][1] = v.b[1];
    m[1][2] = v.b[2] - v.dY0;
    m[2][0] = 0.0;
    m[2][1] = 0.0;
    m[2][2] = -v.dFocal;
}

} // namespace

// ---------------------------------------------------------------- life cycle

CAerialPhoto::CAerialPhoto()
{
    // The eight matrices are allocated in turn. On a failure every member is freed (FreeMatrix
    // accepts null) and reset, because a constructor that throws never runs the destructor.
    double*** all[] = {&m_mInterior, &m_mInteriorInv, &m_mRotation, &m_mGroundToPixel,
                       &m_mPixelToGround, &m_mEpipolar, &m_mHomography, &m_mWork};
    for (double*** m : all) {
        *m = AllocMatrix(3, 3);
        if (*m == nullptr) {
            for (double*** k : all) {
                FreeMatrix(*k);
                *k = nullptr;
            }
            throw std::bad_alloc();
        }
    }
}

CAerialPhoto::~CAerialPhoto()
{
    for (double** m : {m_mInterior, m_mInteriorInv, m_mRotation, m_mGroundToPixel, m_mPixelToGround, m_mEpipolar,
                       m_mHomography, m_mWork})
        FreeMatrix(m);
}

// ---------------------------------------------------------------- matrices

int CAerialPhoto::InvertInterior()
{
    return InvertInto(m_mInterior, m_mInteriorInv, m_mWork) ? 1 : -1;
}

int CAerialPhoto::ComputeRotation()
{
    // The result is the product of rotations by omega about x, phi about y and kappa about z, with
    // omega applied first and all angles in radians. It maps ground directions into the image
    // frame, and its transpose maps them back.
    const double co = std::cos(m_dOmega), so = std::sin(m_dOmega);
    const double cp = std::cos(m_dPhi), sp = std::sin(m_dPhi);
    const double ck = std::cos(m_dKappa), sk = std::sin(m_dKappa);
    double** r = m_mRotation;
    r[0][0] = cp * ck;
    r[0][1] = co * sk + so * sp * ck;
    r[0][2] = so * sk - co * sp * ck;
    r[1][0] = -cp * sk;
    r[1][1] = co * ck - so * sp * sk;
    r[1][2] = so * ck + co * sp * sk;
    r[2][0] = sp;
    r[2][1] = -so * cp;
    r[2][2] = co * cp;
    return 1;
}

int CAerialPhoto::UpdateMatrices()
{
    // The interior is inverted first, so a singular interior returns -1 before any matrix changes.
    if (InvertInterior() < 0)
        return -1;
    ComputeRotation();
    Mul3(m_mGroundToPixel, m_mInteriorInv, m_mRotation);
    CMatrix3 rt;
    MatTranspose(m_mRotation, rt, 3, 3);
    Mul3(m_mPixelToGround, rt, m_mInterior);
    return 1;
}

int CAerialPhoto::SetOrientation(const double p[9])
{
    m_dFocal = p[0];
    m_dX0 = p[1];
    m_dY0 = p[2];
    m_dXs = p[3];
    m_dYs = p[4];
    m_dZs = p[5];
    m_dOmega = p[6];
    m_dPhi = p[7];
    m_dKappa = p[8];
    // Only the rotation is recomputed. The combined matrices keep their former values until
    // UpdateMatrices runs.
    return ComputeRotation();
}

int CAerialPhoto::ComputeHomographyTo(const CAerialPhoto* pOther)
{
    if (pOther == nullptr)
        return -1;
    CMatrix3 rt, a, b;
    MatTranspose(m_mRotation, rt, 3, 3);
    Mul3(a, rt, m_mInterior);                 // R^T I
    Mul3(b, pOther->m_mRotation, a);          // R' R^T I
    Mul3(m_mHomography, pOther->m_mInteriorInv, b);
    return 1;
}

int CAerialPhoto::SetPartner(const CAerialPhoto* pPartner)
{
    if (pPartner == nullptr)
        return -1;
    // The base runs from this centre to the partner's centre. bx is its cross-product matrix, so
    // bx v = base x v.
    m_dBaseX = pPartner->m_dXs - m_dXs;
    m_dBaseY = pPartner->m_dYs - m_dYs;
    m_dBaseZ = pPartner->m_dZs - m_dZs;
    CMatrix3 bx, rt, a;
    bx[0][0] = 0.0;
    bx[0][1] = -m_dBaseZ;
    bx[0][2] = m_dBaseY;
    bx[1][0] = m_dBaseZ;
    bx[1][1] = 0.0;
    bx[1][2] = -m_dBaseX;
    bx[2][0] = -m_dBaseY;
    bx[2][1] = m_dBaseX;
    bx[2][2] = 0.0;
    MatTranspose(m_mRotation, rt, 3, 3);
    Mul3(a, rt, m_mInterior);
    // m_mEpipolar = [base]x R^T I, so a pixel (col, row, 1) yields the normal of the plane through
    // the base and that pixel's ground ray.
    Mul3(m_mEpipolar, bx, a);
    return 1;
}

// ---------------------------------------------------------------- projections

namespace {

// (h1, h2) / h3 scaled, h = m (X - C): a central projection through a 3 x 3
// matrix. -1 (outputs untouched) for h3 = 0 or a result that is not finite.
int ProjectCentral(double** m, const double d[3], double scale, double* pA, double* pB)
{
    double h[3];
    Apply3(m, d, h);
    // h3 = 0 puts the point at infinity in the image.
    if (h[2] == 0.0)
        return -1;
    const double a = scale * h[0] / h[2];
    const double b = scale * h[1] / h[2];
    if (!std::isfinite(a) || !std::isfinite(b))
        return -1;
    *pA = a;
    *pB = b;
    return 1;
}

} // namespace

int CAerialPhoto::GroundToPixel(double X, double Y, double Z, double* pCol, double* pRow) const
{
    const double d[3] = {X - m_dXs, Y - m_dYs, Z - m_dZs};
    return ProjectCentral(m_mGroundToPixel, d, 1.0, pCol, pRow);
}

int CAerialPhoto::GroundToImage(double X, double Y, double Z, double* pX, double* pY) const
{
    const double d[3] = {X - m_dXs, Y - m_dYs, Z - m_dZs};
    // This is collinearity: x = -f (r1 . d) / (r3 . d), and y likewise with r2. The result is in
    // image units, not pixels.
    return ProjectCentral(m_mRotation, d, -m_dFocal, pX, pY);
}

int CAerialPhoto::PixelToImage(const CPoint2D* pPix, double out[3]) const
{
    double** m = m_mInterior;
    const double col = pPix->x, row = pPix->y;
    // The interior's affine rows give image x and y. The third coordinate is -f, as in every image
    // vector here.
    out[0] = m[0][0] * col + m[0][1] * row + m[0][2];
    out[1] = m[1][0] * col + m[1][1] * row + m[1][2];
    out[2] = -m_dFocal;
    return 1;
}

int CAerialPhoto::ImageToPixel(const double in[3], double out[3]) const
{
    double** m = m_mInteriorInv;
    // For an interior built by InteriorFromValues the inverse's last row is (0, 0, -1/f), so the
    // product's third component would be 1. It is set to 1 directly.
    const double v[3] = {in[0], in[1], -m_dFocal};
    out[0] = m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2];
    out[1] = m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2];
    out[2] = 1.0;
    return 1;
}

int CAerialPhoto::RotateToGround(const double v[3], double out[3]) const
{
    ApplyTransposed3(m_mRotation, v, out);
    return 1;
}

int CAerialPhoto::RotateToImage(const double v[3], double out[3]) const
{
    Apply3(m_mRotation, v, out);
    return 1;
}

int CAerialPhoto::ImageToGroundAtZ(const TinPoint* p, const double* pZ, double* pX, double* pY) const
{
    const double v[3] = {p->x, p->y, -m_dFocal};
    double u[3];
    // u = R^T (x, y, -f) is the ray's ground direction, and k scales it so that Zs + k u[2] equals
    // *pZ. u[2] = 0 means the ray runs parallel to that height plane.
    ApplyTransposed3(m_mRotation, v, u);
    if (u[2] == 0.0)
        return -1;
    const double k = (*pZ - m_dZs) / u[2];
    const double X = m_dXs + k * u[0];
    const double Y = m_dYs + k * u[1];
    if (!std::isfinite(X) || !std::isfinite(Y))
        return -1;
    *pX = X;
    *pY = Y;
    return 1;
}

int CAerialPhoto::PixelToGroundAtZ(const CPoint2D* pPix, const double* pZ, double* pX, double* pY) const
{
    double v[3];
    PixelToImage(pPix, v);
    const TinPoint rec{-1, v[0], v[1], 0.0, 0.0};
    return ImageToGroundAtZ(&rec, pZ, pX, pY);
}

int CAerialPhoto::PixelToRayDir(const double pix[2], double dir[3]) const
{
    const double v[3] = {pix[0], pix[1], 1.0};
    Apply3(m_mPixelToGround, v, dir);
    return 1;
}

int CAerialPhoto::EpipolarLine(const double pix[2], double abc[3]) const
{
    const double v[3] = {pix[0], pix[1], 1.0};
    double n[3];
    Apply3(m_mEpipolar, v, n);
    // abc = PixelToGround^T n, so abc . (col, row, 1) = n . dir, where dir is that pixel's ray.
    // This is zero exactly for pixels whose rays lie in the plane of the base and pix's ray, which
    // is the epipolar line through pix in this photo.
    ApplyTransposed3(m_mPixelToGround, n, abc);
    return 1;
}

double CAerialPhoto::EpipolarLineTest(const double pix[2]) const
{
    double abc[3];
    EpipolarLine(pix, abc);
    return 1.0;
}

double CAerialPhoto::GetPixelSize() const
{
    return std::fabs(m_mInterior[0][0]);
}

// ---------------------------------------------------------------- raster

int CAerialPhoto::OpenImage(const std::string& strPath)
{
    // The image is opened into a local object, so a failed Open returns its code and keeps the
    // current raster.
    CErdasImage image;
    const int r = image.Open(strPath);
    if (r != 1)
        return r;
    m_image = std::move(image);
    m_ptOrigin = m_image.GetOrigin();
    return 1;
}

int CAerialPhoto::FreeImage()
{
    m_image.FreeAll();
    return 1;
}

bool CAerialPhoto::GetImageValueAtMap(int nBand, double X, double Y, double* pValue) const
{
    return m_image.GetPixelAtMap(nBand, X, Y, pValue);
}

int CAerialPhoto::ProjectPointsToImage(const CTinPoints* pGround)
{
    if (pGround == nullptr)
        return -1;
    const int n = pGround->GetCount();
    // Each call replaces the projected set. Slot i holds ground point i relative to the raster's
    // XSTART/YSTART, or id -1 at (0, 0) when it cannot be projected.
    m_pProjected = std::make_unique<CTinPoints>(n);
    const double xs = m_image.GetHeader()->XSTART;
    const double ys = m_image.GetHeader()->YSTART;
    for (int i = 0; i < n && i < m_pProjected->GetCount(); ++i) {
        const TinPoint* p = pGround->GetPoint(i);
        double col, row;
        if (GroundToPixel(p->x, p->y, p->z, &col, &row) > 0)
            m_pProjected->SetPointXY(p->id, col - xs, row - ys, i);
        else
            m_pProjected->SetPointXY(-1, 0.0, 0.0, i);
    }

    // Extent: the eight corners of the ground box, projected.
    double ext[6];
    // ext holds three (x, y, z) pairs, at 0-1, 2-3 and 4-5. The corners that project seed and
    // widen the bounds, and the bounds stay 0 when no corner projects.
    pGround->GetExtent(ext);
    bool bFirst = true;
    double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;
    for (int ix = 0; ix < 2; ++ix)
        for (int iy = 0; iy < 2; ++iy)
            for (int iz = 0; iz < 2; ++iz) {
                double col, row;
                if (GroundToPixel(ext[ix], ext[2 + iy], ext[4 + iz], &col, &row) < 0)
                    continue;
                if (bFirst) {
                    xmin = xmax = col;
                    ymin = ymax = row;
                    bFirst = false;
                }
                if (col < xmin)
                    xmin = col;
                else if (col > xmax)
                    xmax = col;
                if (row < ymin)
                    ymin = row;
                else if (row > ymax)
                    ymax = row;
            }
    // The bounds are moved into raster coordinates and widened by 1000 on every side, for example
    // xmin - xs - 1000 and xmax - xs + 1000.
    m_pProjected->m_dXMin = xmin - (xs + 1000.0);
    m_pProjected->m_dXMax = xmax - (xs - 1000.0);
    m_pProjected->m_dYMin = ymin - (ys + 1000.0);
    m_pProjected->m_dYMax = ymax - (ys - 1000.0);

    // Cell size: one ground cell at the lowest height, projected below the centre.
    double dx, dy;
    pGround->GetCellSize(&dx, &dy);
    double c0, r0, c1, r1, unused;
    double cellX = 0.0, cellY = 0.0;
    // Example: c0 - c1 = -3.7 truncates to -3, giving a cell width of 3. A shift under one pixel
    // gives 0.
    if (GroundToPixel(m_dXs, m_dYs, ext[4], &c0, &r0) > 0) {
        if (GroundToPixel(m_dXs + dx, m_dYs, ext[4], &c1, &unused) > 0)
            cellX = std::fabs(static_cast<double>(qv::TruncToIntSaturated(c0 - c1)));
        if (GroundToPixel(m_dXs, m_dYs + dy, ext[4], &unused, &r1) > 0)
            cellY = std::fabs(static_cast<double>(qv::TruncToIntSaturated(r0 - r1)));
    }
    m_pProjected->SetCellSize(cellX, cellY);
    return 1;
}

int CAerialPhoto::ProjectPointToImage(const TinPoint* p, int i)
{
    // Slot i must already exist from ProjectPointsToImage. A failed projection leaves it
    // unchanged.
    if (p == nullptr || !m_pProjected || m_pProjected->GetPoint(i) == nullptr)
        return -1;
    double col, row;
    if (GroundToPixel(p->x, p->y, p->z, &col, &row) < 0)
        return -1;
    m_pProjected->SetPointXY(p->id, col - m_image.GetHeader()->XSTART, row - m_image.GetHeader()->YSTART, i);
    return 1;
}

int CAerialPhoto::MovePointAlongRay(TinPoint* p, double dZ) const
{
    // The point moves along the line from the projection centre through it until its height
    // changes by dZ. Example: Zs 1000, z 100 and dZ 90 give k = -0.1, so an x 500 away from Xs
    // moves 50 toward it and z becomes 190.
    const double h = p->z - m_dZs;
    if (h == 0.0)
        return -1;
    const double k = dZ / h;
    p->x = p->x + (p->x - m_dXs) * k;
    p->y = p->y + (p->y - m_dYs) * k;
    p->z = p->z + dZ;
    return 1;
}

int CAerialPhoto::SetDisplayWindow(int x0, int y0, const qv::PaintRect& view, const CImageSize& client)
{
    const int oldLeft = m_nWinLeft, oldRight = m_nWinRight, oldTop = m_nWinTop, oldBottom = m_nWinBottom;
    m_nWinClipX = 0;
    m_nWinClipY = 0;
    const CImageSize size = m_image.GetSize();

    // The view is taken relative to (x0, y0). Any part left of the raster is cut off and its width
    // kept in m_nWinClipX. Example: view.left - x0 = -5 gives a clip of 5, left 0 and a width
    // reduced by 5.
    int left = view.left - x0;
    int width = view.Width();
    if (left < 0) {
        m_nWinClipX = -left;
        width -= m_nWinClipX;
        left = 0;
    }
    int right = left + width;
    if (right >= size.cx)
        right = size.cx - 1;

    // top is derived from the client height minus view.bottom, so the window's rows run opposite
    // to the view's. The row clip works the same way as the column clip.
    int top = client.cy - view.bottom - y0;
    int height = view.Height();
    if (top < 0) {
        m_nWinClipY = -top;
        height -= m_nWinClipY;
        top = 0;
    }
    int bottom = top + height;
    if (bottom >= size.cy)
        bottom = size.cy - 1;

    m_nWinLeft = left;
    m_nWinRight = right;
    m_nWinTop = top;
    m_nWinBottom = bottom;
    // This flag tells GetDisplayBands whether to extract the window again or return the cached
    // sub-bands.
    m_bWindowChanged = !(left == oldLeft && right == oldRight && top == oldTop && bottom == oldBottom);
    return 1;
}

unsigned char** CAerialPhoto::GetDisplayBands(int nMode)
{
    if (m_bWindowChanged)
        return m_image.ExtractWindowBottomUp(m_nWinLeft, m_nWinRight, m_nWinTop, m_nWinBottom, nMode);
    return m_image.GetSubBands();
}

int CAerialPhoto::FindProjectedPoint(int col, int row, double dRadius) const
{
    if (!m_pProjected)
        return -1;
    return m_pProjected->FindNearestInCellWithin(col, row, dRadius);
}

int CAerialPhoto::FindNeighbourPoint(int i, int nDirection) const
{
    if (!m_pProjected)
        return -1;
    return m_pProjected->FindNeighbourInDirection(i, nDirection);
}

int CAerialPhoto::PickProjectedPoint(int col, int row, double dRadius)
{
    const int i = FindProjectedPoint(col, row, dRadius);
    if (i < 0)
        return -1;
    const TinPoint* p = m_pProjected->GetPoint(i);
    if (p == nullptr)
        return -1;
    // A copy is appended, so later changes to the projected set leave the picked list unchanged.
    m_vPickedPoints.push_back(*p);
    return i;
}

int CAerialPhoto::ClosePickedPolyline()
{
    if (m_vPickedPoints.empty())
        return -1;
    const TinPoint first = m_vPickedPoints.front();
    // The first point is appended again to close the line, and every call appends one more copy.
    m_vPickedPoints.push_back(first);
    return 1;
}

void CAerialPhoto::ClearSelectedPoints()
{
    m_vSelectedPoints.clear();
}

int CAerialPhoto::AddSelectedPoint(TinPoint p)
{
    m_vSelectedPoints.push_back(p);
    return 1;
}

int CAerialPhoto::AddSelectedPointByIndex(int i)
{
    if (!m_pProjected)
        return -1;
    const TinPoint* p = m_pProjected->GetPoint(i);
    if (p == nullptr)
        return -1;
    m_vSelectedPoints.push_back(*p);
    return 1;
}

int CAerialPhoto::SelectPointsInPolygon(const std::vector<TinPoint>* pPoly)
{
    if (pPoly == nullptr || !m_pProjected)
        return -1;
    CSelectRegion region;
    region.m_nType = CSelectRegion::kPolygon;
    // The polygon's vertices join the selection before the projected points found inside it.
    region.m_nVertices = static_cast<std::int32_t>(pPoly->size());
    region.m_coords.reserve(2 * pPoly->size());
    for (const TinPoint& p : *pPoly) {
        // Copies: the record's doubles are unaligned.
        region.m_coords.push_back(+p.x);
        region.m_coords.push_back(+p.y);
        m_vSelectedPoints.push_back(p);
    }
    std::vector<int> inside;
    m_pProjected->SelectInRegion(&region, &inside);
    for (int i : inside)
        if (const TinPoint* p = m_pProjected->GetPoint(i))
            m_vSelectedPoints.push_back(*p);
    return 1;
}

int CAerialPhoto::CopySelectedPoints(std::vector<TinPoint>* pOut) const
{
    if (pOut == nullptr)
        return -1;
    pOut->insert(pOut->end(), m_vSelectedPoints.begin(), m_vSelectedPoints.end());
    return 1;
}

// ---------------------------------------------------------------- orientation file

void CAerialPhoto::ApplyOrientationValues(const COrientationValues& v)
{
    m_dFocal = v.dFocal;
    m_dXs = v.dXs;
    m_dYs = v.dYs;
    m_dZs = v.dZs;
    // Angles arrive in degrees and are stored in radians. The interior is replaced, but the
    // combined matrices are not updated until UpdateMatrices runs.
    m_dOmega = v.dOmegaDeg / 180.0 * kOrientationPi;
    m_dPhi = v.dPhiDeg / 180.0 * kOrientationPi;
    m_dKappa = v.dKappaDeg / 180.0 * kOrientationPi;
    m_dX0 = v.dX0;
    m_dY0 = v.dY0;
    InteriorFromValues(v, m_mInterior);
    if (v.bHasGroundPixel) {
        m_dGroundPixelX = v.dGroundPixelX;
        m_dGroundPixelY = v.dGroundPixelY;
    }
}

COrientationValues CAerialPhoto::GetOrientationValues() const
{
    COrientationValues v;
    v.dFocal = m_dFocal;
    v.dXs = m_dXs;
    v.dYs = m_dYs;
    v.dZs = m_dZs;
    v.dOmegaDeg = m_dOmega * 180.0 / kOrientationPi;
    v.dPhiDeg = m_dPhi * 180.0 / kOrientationPi;
    v.dKappaDeg = m_dKappa * 180.0 / kOrientationPi;
    v.dLine5[0] = m_dFrameWidth;
    v.a[0] = m_mInterior[0][0];
    v.a[1] = m_mInterior[0][1];
    // Adding dX0 and dY0 back undoes the shift that InteriorFromValues subtracts, so a values
    // record round-trips.
    v.a[2] = m_mInterior[0][2] + m_dX0;
    v.b[0] = m_mInterior[1][0];
    v.b[1] = m_mInterior[1][1];
    v.b[2] = m_mInterior[1][2] + m_dY0;
    v.dX0 = m_dX0;
    v.dY0 = m_dY0;
    // Ground pixel sizes are always written, and dLine5[0] carries the frame width.
    v.bHasGroundPixel = true;
    v.dGroundPixelX = m_dGroundPixelX;
    v.dGroundPixelY = m_dGroundPixelY;
    return v;
}

int CAerialPhoto::ReadOrientation(std::FILE* fp)
{
    COrientationValues v;
    const int r = ParseOrientationFile(fp, &v);
    if (r != ORN_OK)
        return r;
    // Unlike LoadOrientation, this neither checks the interior for an inverse nor calls
    // UpdateMatrices.
    ApplyOrientationValues(v);
    return ORN_OK;
}

int CAerialPhoto::WriteOrientation(std::FILE* fp, const std::string& strLabel) const
{
    if (fp == nullptr)
        return -1;
    const std::string text = FormatOrientationFile(GetOrientationValues(), m_strImagePath, strLabel);
    if (std::fwrite(text.data(), 1, text.size(), fp) != text.size())
        return -1;
    return 1;
}

int CAerialPhoto::LoadOrientation(const std::string& strPath)
{
    if (strPath.empty())
        return ORN_ERR_OPEN;
    // ".ORN" and ".orn": whichever case exists.
    const std::string strFound = qv::FindFileNoCase(strPath);
    std::FILE* fp = qv::OpenRegularFile(strFound.empty() ? strPath : strFound, "r");
    if (fp == nullptr)
        return ORN_ERR_OPEN;
    COrientationValues v;
    const int r = ParseOrientationFile(fp, &v);
    std::fclose(fp);
    if (r != ORN_OK)
        return r;
    // A file whose interior cannot be inverted changes nothing.
    CMatrix3 interior, inv, work;
    InteriorFromValues(v, interior);
    if (!InvertInto(interior, inv, work))
        return ORN_ERR_SINGULAR;
    ApplyOrientationValues(v);
    // UpdateMatrices cannot fail here, because the same interior was just inverted.
    UpdateMatrices();
    return ORN_OK;
}

int CAerialPhoto::ReadOrientationFile(const std::string& strPath)
{
    const std::string strFound = qv::FindFileNoCase(strPath);
    // An empty path opens nothing and leads to the message. Otherwise the result is
    // ReadOrientation's code.
    std::FILE* fp = strPath.empty() ? nullptr : qv::OpenRegularFile(strFound.empty() ? strPath : strFound, "r");
    if (fp == nullptr) {
        qv::AfxMessageBox("Orientation Parameters File Cannot be opened!", qv::MB_ICONEXCLAMATION);
        return -1;
    }
    const int r = ReadOrientation(fp);
    std::fclose(fp);
    return r;
}

int CAerialPhoto::WriteOrientationFile(const std::string& strPath, const std::string& strLabel) const
{
    qv::CAtomicReplace file(strPath);
    // Commit renames only after the whole text is written. Any failure aborts the temporary, which
    // keeps the former file, and then shows the message.
    bool ok = !strPath.empty() && file.Create() && file.Stream() != nullptr;
    if (ok)
        ok = WriteOrientation(file.Stream(), strLabel) == 1 && file.Commit();
    if (!ok) {
        file.Abort();
        qv::AfxMessageBox("Orientation Parameters File Cannot be opened for writing!", qv::MB_ICONEXCLAMATION);
        return -1;
    }
    return 1;
}
