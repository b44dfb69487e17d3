// Bundle adjustment of a photo project: observation equations from the
// collinearity rows, normal equations summed per measurement and solved by
// eliminating the pass points, corrections, and the result files.

#include "photogrammetry/BundleAdjustment.h"
#include "photogrammetry/PhotoProject.h"

#include "numerics/Matrix.h"
#include "numerics/ReplaceFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

namespace {

// A pivot at or below this part of its diagonal element marks a singular
// system (rank deficiency left as rounding noise).
constexpr double kSingularPivot = 1e-11;

// The inverse of a symmetric 3 x 3 matrix (row-major); false when it is
// singular within rounding.
bool InvertSymmetric3(const double a[9], double inv[9])
{
    // CholeskyDecompose works on this copy through the row pointers, so a keeps its original
    // diagonal a[0], a[4], a[8] for the pivot test below.
    double m[9];
    std::copy(a, a + 9, m);
    double* rows[3] = {m, m + 3, m + 6};
    double diag[3];
    if (CholeskyDecompose(rows, 3, diag) < 0)
        return false;
    // Each squared pivot must exceed 1e-11 of the original diagonal element; for a diagonal of 100
    // it must exceed 1e-9. The negated comparison also rejects NaN pivots.
    for (int i = 0; i < 3; ++i)
        if (!(diag[i] * diag[i] > kSingularPivot * a[4 * i]))
            return false;
    // Solving with the unit vector e_k gives column k of the inverse, which is stored at
    // inv[3*i+k].
    for (int k = 0; k < 3; ++k) {
        const double e[3] = {k == 0 ? 1.0 : 0.0, k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0};
        double col[3];
        CholeskySolve(rows, 3, diag, e, col);
        for (int i = 0; i < 3; ++i)
            inv[3 * i + k] = col[i];
    }
    return true;
}

// A matrix from AllocMatrix that frees itself.
class CMatrixOwner {
public:
    // The owner takes the matrix pointer, and the destructor hands it to FreeMatrix.
    explicit CMatrixOwner(double** m = nullptr) : m_m(m) {}
    ~CMatrixOwner() { FreeMatrix(m_m); }
    // Copying would let two owners free the same matrix.
    CMatrixOwner(const CMatrixOwner&) = delete;
    CMatrixOwner& operator=(const CMatrixOwner&) = delete;
    // Gives functions that return a matrix through a double*** a place to store it, which this
    // owner then frees.
    double*** Address() { return &m_m; }
    operator double**() const { return m_m; }
    // Hands the matrix out and clears the pointer, so the destructor no longer frees it and the
    // caller takes ownership.
    double** Release()
    {
        double** m = m_m;
        m_m = nullptr;
        return m;
    }

private:
    double** m_m = nullptr;
};

void AppendSolutionValue(std::string& s, double v, const char* sep)
{
    // An exact zero is written with no decimals and any other value with six. The separator and a
    // space follow in both cases.
    AppendFixed(s, v, v == 0.0 ? 0 : 6);
    s += sep;
    s += ' ';
}

bool WriteWhole(const char* path, const std::string& text)
{
    // The text reaches the path through Open, Write and Commit. The result is false when Open
    // fails and otherwise whatever Commit reports.
    CReplaceFile file;
    if (!file.Open(path))
        return false;
    file.Write(text);
    return file.Commit();
}

} // namespace

// ---------------------------------------------------------------- normal equations

bool CBundleNormals::Init(int nPhotos, int nPass)
{
    // Negative counts are refused before any vector is touched.
    if (nPhotos < 0 || nPass < 0)
        return false;
    try {
        // Sizes are 36 values per photo, 9 per pass point, one coupling list per point, and a
        // right-hand side of 6 per photo plus 3 per point. The size_t casts keep the products out
        // of int arithmetic.
        m_N11.assign(36 * static_cast<std::size_t>(nPhotos), 0.0);
        m_N22.assign(9 * static_cast<std::size_t>(nPass), 0.0);
        m_N12.assign(static_cast<std::size_t>(nPass), {});
        m_b.assign(6 * static_cast<std::size_t>(nPhotos) + 3 * static_cast<std::size_t>(nPass), 0.0);
    } catch (const std::bad_alloc&) {
        // After a failed allocation the counts are zero, so Add refuses every index and Solve
        // returns -1.
        m_nPhotos = m_nPass = 0;
        return false;
    } catch (const std::length_error&) {
        m_nPhotos = m_nPass = 0;
        return false;
    }
    // The counts are set only once every vector has its new size.
    m_nPhotos = nPhotos;
    m_nPass = nPass;
    return true;
}

bool CBundleNormals::Add(int nPhoto, int nPass, const double a[2][9], const double l[2])
{
    // nPass -1 means the measurement has no pass point, so only the photo blocks change.
    if (nPhoto < 0 || nPhoto >= m_nPhotos || nPass < -1 || nPass >= m_nPass)
        return false;
    CCoupling* pC = nullptr;
    if (nPass >= 0) {
        std::vector<CCoupling>& list = m_N12[static_cast<std::size_t>(nPass)];
        // A photo that measures the same pass point more than once sums into one coupling block.
        // Without that, the point's list would hold two entries for one photo.
        for (CCoupling& c : list)
            if (c.nPhoto == nPhoto)
                pC = &c;
        if (pC == nullptr) {
            try {
                list.push_back(CCoupling{nPhoto, {}});
            } catch (const std::bad_alloc&) {
                return false;
            }
            // The pointer is taken after push_back, and nothing more is pushed onto this list
            // during the call, so it stays valid.
            pC = &list.back();
        }
    }
    double* N11 = &m_N11[36 * static_cast<std::size_t>(nPhoto)];
    double* b1 = &m_b[6 * static_cast<std::size_t>(nPhoto)];
    // Each of the two rows adds its outer products. r[0..5] goes into N11, r[6..8] into N22,
    // r[0..5] times r[6..8] into the coupling block, and r times l into b. N21 is the transpose
    // and is not stored.
    for (int k = 0; k < 2; ++k) {
        const double* r = a[k];
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 6; ++j)
                N11[6 * i + j] += r[i] * r[j];
            b1[i] += r[i] * l[k];
        }
        if (pC == nullptr)
            continue;
        double* N22 = &m_N22[9 * static_cast<std::size_t>(nPass)];
        // The point's part of b follows all photo parts. With 2 photos and point 1, it starts at
        // 12 + 3 = 15.
        double* b2 = &m_b[6 * static_cast<std::size_t>(m_nPhotos) + 3 * static_cast<std::size_t>(nPass)];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                N22[3 * i + j] += r[6 + i] * r[6 + j];
            b2[i] += r[6 + i] * l[k];
        }
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 3; ++j)
                pC->m[3 * i + j] += r[i] * r[6 + j];
    }
    return true;
}

int CBundleNormals::Solve(double* x) const
{
    // o is the size of the reduced camera system. With no photos there is nothing to solve and the
    // result is -1.
    const int o = 6 * m_nPhotos;
    if (x == nullptr || o < 1)
        return -1;
    const std::size_t nPass = static_cast<std::size_t>(m_nPass);
    std::vector<double> inv22, Nr_b, T;
    try {
        inv22.resize(9 * nPass);
        // The reduced right-hand side starts as the photo part of b and loses each point's share
        // below.
        Nr_b.assign(m_b.begin(), m_b.begin() + o);
    } catch (const std::bad_alloc&) {
        return -2;
    }
    // Each pass point's block: a point seen in one photo leaves it singular.
    for (std::size_t j = 0; j < nPass; ++j)
        if (!InvertSymmetric3(&m_N22[9 * j], &inv22[9 * j]))
            return -1;

    // Only the diagonal 6 x 6 blocks come from N11. Photos couple to one another only through
    // shared pass points, which the elimination adds.
    const CMatrixOwner Nr(AllocMatrix(o, o));
    double** N = Nr;
    if (N == nullptr)
        return -2;
    for (int k = 0; k < m_nPhotos; ++k)
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                N[6 * k + i][6 * k + j] = m_N11[36 * static_cast<std::size_t>(k) + 6 * static_cast<std::size_t>(i) + j];

    // Eliminate the points: Nr -= N12 N22^-1 N21, br -= N12 N22^-1 b2.
    for (std::size_t j = 0; j < nPass; ++j) {
        const std::vector<CCoupling>& list = m_N12[j];
        const double* Ni = &inv22[9 * j];
        const double* b2 = &m_b[static_cast<std::size_t>(o) + 3 * j];
        try {
            // T holds one 6 x 3 product B_a N22^-1 per photo that sees this point. The vector is
            // reused from point to point.
            T.resize(18 * list.size());
        } catch (const std::bad_alloc&) {
            return -2;
        }
        for (std::size_t a = 0; a < list.size(); ++a) {
            double* Ta = &T[18 * a];
            const double* B = list[a].m;
            // Ta = B_a * Ni, where B_a is the 6 x 3 coupling block of photo a.
            for (int i = 0; i < 6; ++i)
                for (int t = 0; t < 3; ++t)
                    Ta[3 * i + t] = B[3 * i] * Ni[t] + B[3 * i + 1] * Ni[3 + t] + B[3 * i + 2] * Ni[6 + t];
            const int ka = 6 * list[a].nPhoto;
            for (int i = 0; i < 6; ++i)
                Nr_b[static_cast<std::size_t>(ka + i)] -= Ta[3 * i] * b2[0] + Ta[3 * i + 1] * b2[1] + Ta[3 * i + 2] * b2[2];
            // Every ordered pair of photos seeing this point is updated, including a with itself,
            // so block (a,c) and block (c,a) both change and N stays symmetric. A point seen in 3
            // photos touches 9 blocks.
            for (std::size_t c = 0; c < list.size(); ++c) {
                const double* Bc = list[c].m;
                const int kc = 6 * list[c].nPhoto;
                for (int i = 0; i < 6; ++i) {
                    double* row = N[ka + i] + kc;
                    for (int l = 0; l < 6; ++l)
                        row[l] -= Ta[3 * i] * Bc[3 * l] + Ta[3 * i + 1] * Bc[3 * l + 1] + Ta[3 * i + 2] * Bc[3 * l + 2];
                }
            }
        }
    }

    // The reduced camera system; a block without datum leaves it singular.
    if (SolveCholeskyChecked(N, o, Nr_b.data(), kSingularPivot) < 0)
        return -1;

    // Back-substitution of the points.
    std::copy(Nr_b.begin(), Nr_b.end(), x);
    // Each point's correction is N22^-1 (b2 - sum over its photos of B^T x1). x1 is the photo
    // solution just copied into x, and c.m[3*i+t] read down i is row t of B^T.
    for (std::size_t j = 0; j < nPass; ++j) {
        const double* b2 = &m_b[static_cast<std::size_t>(o) + 3 * j];
        double r[3] = {b2[0], b2[1], b2[2]};
        for (const CCoupling& c : m_N12[j]) {
            const double* x1 = x + 6 * c.nPhoto;
            for (int t = 0; t < 3; ++t)
                for (int i = 0; i < 6; ++i)
                    r[t] -= c.m[3 * i + t] * x1[i];
        }
        const double* Ni = &inv22[9 * j];
        // Ni is symmetric, so row t of the inverse times r gives coordinate t.
        for (int t = 0; t < 3; ++t)
            x[static_cast<std::size_t>(o) + 3 * j + static_cast<std::size_t>(t)] =
                Ni[3 * t] * r[0] + Ni[3 * t + 1] * r[1] + Ni[3 * t + 2] * r[2];
    }
    return 1;
}

// Only the nonzero blocks are written and every other entry is left as the caller gave it. Each
// coupling block goes to both N12 and N21, so N comes out symmetric.
void CBundleNormals::ToDense(double** N, double* b) const
{
    const int o = 6 * m_nPhotos;
    for (int k = 0; k < m_nPhotos; ++k)
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                N[6 * k + i][6 * k + j] = m_N11[36 * static_cast<std::size_t>(k) + 6 * static_cast<std::size_t>(i) + j];
    for (int p = 0; p < m_nPass; ++p) {
        const int q = o + 3 * p;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                N[q + i][q + j] = m_N22[9 * static_cast<std::size_t>(p) + 3 * static_cast<std::size_t>(i) + j];
        for (const CCoupling& c : m_N12[static_cast<std::size_t>(p)])
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 3; ++j) {
                    N[6 * c.nPhoto + i][q + j] = c.m[3 * i + j];
                    N[q + j][6 * c.nPhoto + i] = c.m[3 * i + j];
                }
    }
    std::copy(m_b.begin(), m_b.end(), b);
}

// ---------------------------------------------------------------- observations

int CPhotoProject::CountObservations(const CPhotoProject* p)
{
    // A null project counts as no measurements.
    if (p == nullptr)
        return 0;
    // The sum over all photos of all strips is taken in 64 bits and clamped to INT32_MAX so that
    // it fits the int result. Each measurement later gives two equation rows.
    std::int64_t n = 0;
    for (const auto& strip : p->m_pppPhotos)
        for (const auto& photo : strip)
            n += static_cast<std::int64_t>(photo->m_vMeasurements.size());
    return static_cast<int>(std::min<std::int64_t>(n, INT32_MAX));
}

int CPhotoProject::CountUnknowns() const
{
    // Six unknowns per photo and three per pass point; control points add none. For example, 4
    // photos and 10 pass points give 24 + 30 = 54.
    return 6 * m_nPhotos + 3 * static_cast<int>(m_vPassPoints.size());
}

int CPhotoProject::IntersectGroundPoint(CGroundPoint* pPoint)
{
    if (pPoint == nullptr)
        return -1;
    // The three lists are parallel, and taking the shortest keeps every index k valid in all of
    // them.
    const std::size_t n = std::min({pPoint->m_vStrips.size(), pPoint->m_vPhotos.size(), pPoint->m_vMeasurements.size()});
    // The first two measurements, in two different photos (two rays from
    // one centre fix no point).
    const CAerialPhoto* photos[2] = {nullptr, nullptr};
    CPoint2D pix[2];
    int nFound = 0;
    for (std::size_t k = 0; k < n && nFound < 2; ++k) {
        const CAerialPhoto* photo = GetPhoto(pPoint->m_vStrips[k], pPoint->m_vPhotos[k]);
        const int m = pPoint->m_vMeasurements[k];
        // An unknown photo or an out-of-range measurement index fails the whole call, even if
        // later entries would have served.
        if (photo == nullptr || m < 0 || static_cast<std::size_t>(m) >= photo->m_vMeasurements.size())
            return -1;
        // Photos are compared by pointer, so a second measurement in the first photo is skipped.
        if (nFound == 1 && photo == photos[0])
            continue;
        photos[nFound] = photo;
        pix[nFound] = photo->m_vMeasurements[static_cast<std::size_t>(m)].m_ptPixel;
        ++nFound;
    }
    if (nFound < 2)
        return -1;
    double XYZ[3];
    const int r = CAerialPhoto::IntersectTwoPhotos(photos[0], photos[1], pix[0], pix[1], XYZ);
    // A failure from IntersectTwoPhotos is passed on, and the point keeps its coordinates.
    if (r < 0)
        return r;
    pPoint->m_dX = XYZ[0];
    pPoint->m_dY = XYZ[1];
    pPoint->m_dZ = XYZ[2];
    return 1;
}

int CPhotoProject::PrepareObservation(const CAerialPhoto* pPhoto, const CImagePoint* pMeas, CBundleObservation* pObs,
                                      double interior[3], double exterior[6], int* pPass,
                                      const std::unordered_map<std::string, int>* pPassIndex)
{
    if (pPhoto == nullptr || pMeas == nullptr)
        return -1;
    const int g = pMeas->m_nGroundIndex;
    // The measurement must name an existing ground point, whose coordinates feed the equations.
    if (g < 0 || static_cast<std::size_t>(g) >= m_vGroundPoints.size())
        return -1;
    CGroundPoint& gp = m_vGroundPoints[static_cast<std::size_t>(g)];
    // A ground point that is still unknown gets an approximation from two rays before its
    // coordinates are copied into the observation.
    if (gp.IsUnknown()) {
        const int r = IntersectGroundPoint(&gp);
        if (r < 0)
            return r;
    }
    // A type 'c' becomes control, 'p' becomes pass, and any other type gets 1.
    pObs->m_nKind = pMeas->m_cType == 'c' ? BUNDLE_CONTROL : pMeas->m_cType == 'p' ? BUNDLE_PASS : 1;
    std::memcpy(pObs->m_szName, pMeas->m_szName, sizeof pMeas->m_szName);
    // The photo coordinates with the principal point, which the equations
    // take off once.
    double v[3];
    pPhoto->PixelToImage(&pMeas->m_ptPixel, v);
    pObs->m_dX = v[0] + pPhoto->m_dX0;
    pObs->m_dY = v[1] + pPhoto->m_dY0;
    pObs->m_dGroundX = gp.m_dX;
    pObs->m_dGroundY = gp.m_dY;
    pObs->m_dGroundZ = gp.m_dZ;
    interior[0] = pPhoto->m_dFocal;
    interior[1] = pPhoto->m_dX0;
    interior[2] = pPhoto->m_dY0;
    // The three angles come first and the centre last; CollinearityRows reads the centre from
    // exterior + 3.
    exterior[0] = pPhoto->m_dOmega;
    exterior[1] = pPhoto->m_dPhi;
    exterior[2] = pPhoto->m_dKappa;
    exterior[3] = pPhoto->m_dXs;
    exterior[4] = pPhoto->m_dYs;
    exterior[5] = pPhoto->m_dZs;
    *pPass = -1;
    if (pObs->m_nKind == BUNDLE_PASS) {
        // SumNormalEquations passes a name map built once; without it, FindPassPoint searches the
        // list for each measurement. An unknown name fails the observation.
        if (pPassIndex != nullptr) {
            const auto it = pPassIndex->find(pMeas->m_szName);
            *pPass = it == pPassIndex->end() ? -1 : it->second;
        } else {
            *pPass = FindPassPoint(&m_vPassPoints, pMeas);
        }
        if (*pPass < 0)
            return -1;
    }
    return 1;
}

int CPhotoProject::AddObservation(CAerialPhoto* pPhoto, int k, const CImagePoint* pMeas, double* A[2], double L[2])
{
    if (A == nullptr || L == nullptr)
        return -1;
    CBundleObservation obs;
    double interior[3], exterior[6];
    int nPass = -1;
    const int r = PrepareObservation(pPhoto, pMeas, &obs, interior, exterior, &nPass);
    if (r < 0)
        return r;
    // Point columns follow all photo columns. For a measurement that is not a pass measurement,
    // max keeps the offset in range, but CollinearityRows writes point columns only for
    // BUNDLE_PASS, so that offset goes unused.
    const int pointCol = 6 * m_nPhotos + 3 * std::max(nPass, 0);
    return CAerialPhoto::CollinearityRows(&obs, interior, exterior, pPhoto->m_mRotation, A, L, 6 * k, pointCol);
}

int CPhotoProject::AddPhotoObservations(CAerialPhoto* pPhoto, CPhotoProject* p, int k, double** A, double* L)
{
    if (pPhoto == nullptr || p == nullptr || A == nullptr || L == nullptr)
        return -1;
    for (const CImagePoint& m : pPhoto->m_vMeasurements) {
        // Measurement number m_nObs owns rows 2*m_nObs and 2*m_nObs + 1.
        const std::size_t row = 2 * static_cast<std::size_t>(p->m_nObs);
        double* rows[2] = {A[row], A[row + 1]};
        // A measurement that fails keeps its rows as they were.
        p->AddObservation(pPhoto, k, &m, rows, L + row);
        // The counter advances even when the measurement fails, so each measurement keeps its own
        // pair of rows, as CountObservations assumes.
        ++p->m_nObs;
    }
    return 1;
}

int CPhotoProject::BuildObservationEquations(CPhotoProject* p, double*** A, double** L)
{
    if (p == nullptr || A == nullptr || L == nullptr)
        return -1;
    const std::int64_t nRows = 2 * static_cast<std::int64_t>(CountObservations(p));
    const int cols = p->CountUnknowns();
    if (nRows < 1 || cols < 1)
        return -1;
    if (nRows > INT32_MAX)
        return -2;
    const int rows = static_cast<int>(nRows);
    bool bMadeA = false;
    // A and L are allocated only when null; matrices passed in must already be large enough.
    if (*A == nullptr) {
        *A = AllocMatrix(rows, cols);
        if (*A == nullptr)
            return -2;
        bMadeA = true;
    }
    if (*L == nullptr) {
        *L = new (std::nothrow) double[static_cast<std::size_t>(rows)]();
        if (*L == nullptr) {
            // Only a matrix made here is freed, and the caller's own A is left alone.
            if (bMadeA) {
                FreeMatrix(*A);
                *A = nullptr;
            }
            return -2;
        }
    }
    // Rows restart at zero. k numbers the photos in strip order, the same order ApplyCorrections
    // reads from the solution.
    p->m_nObs = 0;
    int k = 0;
    for (const auto& strip : p->m_pppPhotos)
        for (const auto& photo : strip)
            AddPhotoObservations(photo.get(), p, k++, *A, *L);
    return 1;
}

int CPhotoProject::SumNormalEquations(CBundleNormals* pNormals, CLinearSystemWriter* pWriter)
{
    if (pNormals == nullptr)
        return -1;
    // Init also clears the sums of an earlier pass, so the same object can be reused on every
    // iteration.
    if (!pNormals->Init(m_nPhotos, static_cast<int>(m_vPassPoints.size())))
        return BUNDLE_NO_MEMORY;
    const int o = 6 * m_nPhotos;
    // Each name's first pass point entry, as FindPassPoint finds it.
    std::unordered_map<std::string, int> passIndex;
    try {
        passIndex.reserve(m_vPassPoints.size());
        for (std::size_t j = 0; j < m_vPassPoints.size(); ++j)
            passIndex.emplace(m_vPassPoints[j].m_szName, static_cast<int>(j));
    } catch (const std::bad_alloc&) {
        return BUNDLE_NO_MEMORY;
    }
    m_nObs = 0;
    int k = 0;
    for (const auto& strip : m_pppPhotos)
        for (const auto& photo : strip) {
            for (const CImagePoint& m : photo->m_vMeasurements) {
                CBundleObservation obs;
                double interior[3], exterior[6];
                int nPass = -1;
                // The rows use a compact 9-column layout: photoCol 0 and pointCol 6 put the photo
                // in columns 0..5 and the point in 6..8, as Add expects. They are zeroed for each
                // measurement.
                double a[2][9] = {};
                double l[2] = {0.0, 0.0};
                double* rows[2] = {a[0], a[1]};
                // Short-circuiting builds rows only for a prepared observation. A failed
                // measurement adds nothing to the normals and is skipped rather than ending the
                // sums.
                const bool ok = PrepareObservation(photo.get(), &m, &obs, interior, exterior, &nPass, &passIndex) > 0
                                && CAerialPhoto::CollinearityRows(&obs, interior, exterior, photo->m_mRotation, rows,
                                                                  l, 0, 6)
                                       > 0;
                // A false from Add is reported as BUNDLE_NO_MEMORY.
                if (ok && !pNormals->Add(k, nPass, a, l))
                    return BUNDLE_NO_MEMORY;
                if (pWriter != nullptr) {
                    // A measurement that fails gives two zero rows.
                    const int cols[9] = {6 * k,     6 * k + 1,          6 * k + 2,          6 * k + 3,         6 * k + 4,
                                         6 * k + 5, o + 3 * nPass,      o + 3 * nPass + 1, o + 3 * nPass + 2};
                    const int n = !ok ? 0 : nPass >= 0 ? 9 : 6;
                    for (int r = 0; r < 2; ++r)
                        pWriter->WriteSparseRow(n, cols, a[r], l[r]);
                }
                // Every measurement is counted, including failed ones, matching the rows given to
                // the writer.
                ++m_nObs;
            }
            ++k;
        }
    return 1;
}

// ---------------------------------------------------------------- corrections and files

int CPhotoProject::ApplyCorrections(const double* x)
{
    if (x == nullptr)
        return -1;
    int k = 0;
    for (const auto& strip : m_pppPhotos)
        for (const auto& photo : strip) {
            // The solution holds six corrections per photo in strip order, then three per pass
            // point.
            const double* d = x + 6 * k;
            photo->m_dOmega += d[0];
            photo->m_dPhi += d[1];
            photo->m_dKappa += d[2];
            photo->m_dXs += d[3];
            photo->m_dYs += d[4];
            photo->m_dZs += d[5];
            ++k;
        }
    const double* xp = x + 6 * static_cast<std::size_t>(m_nPhotos);
    for (std::size_t j = 0; j < m_vPassPoints.size(); ++j) {
        // A pass point's correction goes to its ground point through m_nGroundIndex, and an index
        // outside the list is skipped.
        const int g = m_vPassPoints[j].m_nGroundIndex;
        if (g < 0 || static_cast<std::size_t>(g) >= m_vGroundPoints.size())
            continue;
        CGroundPoint& gp = m_vGroundPoints[static_cast<std::size_t>(g)];
        gp.m_dX += xp[3 * j];
        gp.m_dY += xp[3 * j + 1];
        gp.m_dZ += xp[3 * j + 2];
    }
    // UpdateMatrices runs only after every photo has its corrected angles.
    for (const auto& strip : m_pppPhotos)
        for (const auto& photo : strip)
            photo->UpdateMatrices();
    return 1;
}

int CPhotoProject::WriteSolution(const char* path, int nPhotos, int nPass, const double* x, const char* sep) const
{
    if (x == nullptr || nPhotos < 0 || nPass < 0)
        return -1;
    // A null separator writes the values with only the following space between them.
    if (sep == nullptr)
        sep = "";
    std::string s;
    std::size_t i = 0;
    // A group writes n - 1 values each followed by the separator, then its last value with six
    // decimals and a newline. With sep "," a point line reads "a, b, c". The index i walks x in
    // solution order.
    auto group = [&](int n) {
        for (int k = 0; k + 1 < n; ++k)
            AppendSolutionValue(s, x[i++], sep);
        AppendFixed(s, x[i++], 6);
        s += '\n';
    };
    // There is one line per photo and then one per pass point, so x must hold 6*nPhotos + 3*nPass
    // values.
    for (int k = 0; k < nPhotos; ++k)
        group(6);
    for (int k = 0; k < nPass; ++k)
        group(3);
    return WriteWhole(path, s) ? 1 : -1;
}

int CPhotoProject::WriteResult(const char* path, const char* /*sep*/) const
{
    std::string s;
    for (std::size_t strip = 0; strip < m_pppPhotos.size(); ++strip)
        for (const auto& photo : m_pppPhotos[strip]) {
            // Each photo gets a header line with its strip index and image path, its six
            // orientation values, and a blank line.
            s += "Strip: " + std::to_string(strip) + ", PhotoName: " + photo->m_strImagePath + "\n";
            const double v[6] = {photo->m_dOmega, photo->m_dPhi, photo->m_dKappa,
                                 photo->m_dXs,    photo->m_dYs,  photo->m_dZs};
            for (int k = 0; k < 6; ++k) {
                AppendFixed(s, v[k], 6);
                s += k < 5 ? ", " : "\n\n";
            }
        }
    // The control and pass counts are clamped at zero and limited to the list size.
    const std::size_t n =
        std::min(m_vGroundPoints.size(), static_cast<std::size_t>(std::max(0, m_nControl) + std::max(0, m_nPass)));
    for (std::size_t k = 0; k < n; ++k) {
        const CGroundPoint& g = m_vGroundPoints[k];
        s += g.m_szName;
        s += ": ";
        AppendFixed(s, g.m_dX, 6);
        s += ", ";
        AppendFixed(s, g.m_dY, 6);
        s += ", ";
        AppendFixed(s, g.m_dZ, 6);
        s += '\n';
        // A blank line after entry m_nControl - 1 separates the first m_nControl entries from the
        // rest.
        if (static_cast<int>(k) == m_nControl - 1)
            s += '\n';
    }
    return WriteWhole(path, s) ? 1 : -1;
}

int CPhotoProject::FormNormalEquations(double** A, const double* L, int rows, int cols, double*** N, double** b)
{
    if (A == nullptr || L == nullptr || N == nullptr || b == nullptr)
        return -1;
    // Both products are formed even when the first fails. An error from NormalMatrix takes
    // precedence; otherwise MatTVecMul's result is returned.
    const int r1 = NormalMatrix(A, rows, cols, N);
    const int r2 = MatTVecMul(A, L, rows, cols, b);
    return r1 < 0 ? r1 : r2;
}

int CPhotoProject::ReduceNormalEquations(double** N, const double* b, double*** Nr, double** br) const
{
    // This is the dense form of Solve's elimination on a full system N, b with unknowns ordered
    // photos first.
    const int o = 6 * m_nPhotos;
    const int t = CountUnknowns();
    if (N == nullptr || b == nullptr || Nr == nullptr || br == nullptr || o < 1)
        return -1;
    CMatrixOwner N11;
    if (SubMatrix(N, 0, o - 1, 0, o - 1, N11.Address()) < 0)
        return -1;
    double* pb = new (std::nothrow) double[static_cast<std::size_t>(o)];
    if (pb == nullptr)
        return -1;
    std::copy(b, b + o, pb);
    // With no pass points the reduced system is N11 itself, handed out by Release.
    if (t == o) {
        *Nr = N11.Release();
        *br = pb;
        return 1;
    }
    const int m = t - o;
    CMatrixOwner out(AllocMatrix(o, o)), T(AllocMatrix(o, m)), TN21(AllocMatrix(o, o));
    CMatrixOwner N12, N21, N22, N22inv;
    // On any failure pb is freed here, and the owners free every matrix made so far.
    if (out == nullptr || T == nullptr || TN21 == nullptr || SubMatrix(N, 0, o - 1, o, t - 1, N12.Address()) < 0
        || SubMatrix(N, o, t - 1, 0, o - 1, N21.Address()) < 0 || SubMatrix(N, o, t - 1, o, t - 1, N22.Address()) < 0
        || InvertMatrix(N22, N22inv.Address(), m) < 0) {
        delete[] pb;
        return -1;
    }
    // T = N12 N22^-1; Nr = N11 - T N21; br = b1 - T b2.
    MatMul(N12, N22inv, T, o, m, m);
    MatMul(T, N21, TN21, o, m, o);
    MatSub(N11, TN21, out, o, o);
    for (int i = 0; i < o; ++i) {
        double s = 0.0;
        for (int j = 0; j < m; ++j)
            s += T[i][j] * b[o + j];
        pb[i] -= s;
    }
    *Nr = out.Release();
    *br = pb;
    return 1;
}

// ---------------------------------------------------------------- the adjustment

int CPhotoProject::BundleAdjust()
{
    const std::string stem = m_strName;
    const int cols = CountUnknowns();
    const std::int64_t nRows = 2 * static_cast<std::int64_t>(CountObservations(this));
    const int nPass = static_cast<int>(m_vPassPoints.size());
    // The starting orientations are written before any check, so this file appears even when the
    // adjustment is refused.
    WriteResult((stem + "ResultInit.txt").c_str(), ",");
    if (cols < 1 || nRows < 1)
        return BUNDLE_SINGULAR;
    if (nRows > INT32_MAX)
        return BUNDLE_NO_MEMORY;
    std::vector<double> x;
    try {
        x.resize(static_cast<std::size_t>(cols));
    } catch (const std::bad_alloc&) {
        return BUNDLE_NO_MEMORY;
    }
    CBundleNormals normals;
    // There are exactly three linearised passes with no convergence test. Each pass sums at the
    // values corrected by the one before and writes files numbered 0, 1 and 2.
    for (int d = 0; d < 3; ++d) {
        const std::string digit(1, static_cast<char>('0' + d));
        // The design matrix goes to its file row by row as it is formed.
        CLinearSystemWriter writer;
        // If the file cannot be opened, the sums still run without a writer.
        const bool bWriter = writer.Open((stem + "BundleMat" + digit + ".txt").c_str(), static_cast<int>(nRows), cols, ",");
        int r = SumNormalEquations(&normals, bWriter ? &writer : nullptr);
        if (bWriter)
            writer.Commit();
        if (r > 0)
            r = normals.Solve(x.data());
        m_nObs = 0;
        if (r < 0)
            return r == -2 ? BUNDLE_NO_MEMORY : BUNDLE_SINGULAR;
        // The corrections of this pass are written before they are added to the project.
        WriteSolution((stem + "Solution" + digit + ".txt").c_str(), m_nPhotos, nPass, x.data(), ",");
        ApplyCorrections(x.data());
        WriteResult((stem + "Result" + digit + ".txt").c_str(), ",");
    }
    return BUNDLE_DONE;
}
