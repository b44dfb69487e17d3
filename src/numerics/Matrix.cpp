/*
 * Dense linear algebra over row-pointer matrices from AllocMatrix, whose pointer array and values
 * share one calloc block released by FreeMatrix. It covers products, transposes, Gauss-Jordan
 * elimination with full pivoting, Crout LU with scaled partial pivoting, Cholesky, and
 * least-squares fits. Every least-squares entry point goes through SolveNormalEquations, which
 * accumulates N = AᵀWA and c = AᵀWb with BuildNormal and then solves by Cholesky or Gauss-Jordan.
 * The text writers buffer rows into a CReplaceFile that replaces the target only on Commit.
 * CLinearSystemWriter needs Open, then exactly the announced number of rows, then Commit. Most
 * routines return 1 on success and -1 on failure.
 */
#include "numerics/Matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "numerics/Geometry.h"
#include "numerics/ReplaceFile.h"

namespace {

// Work vectors whose allocation failure becomes a status code.
template <typename T>
bool TryResize(std::vector<T>& v, int n)
{
    // assign fills n value-initialised entries; a negative n turns into a huge size_t and throws
    // length_error or bad_alloc, both reported as false.
    try {
        v.assign(static_cast<std::size_t>(n), T());
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// Dot product of two contiguous runs, four partial sums for speed.
inline double Dot(const double* x, const double* y, int n)
{
    // Four independent accumulators: for n = 6, s0 takes entries 0, 4 and 5, s1 takes 1, s2 takes
    // 2 and s3 takes 3. The rounding can therefore differ from a plain loop's in the last bits; n
    // <= 0 gives 0.0.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        s0 += x[k] * y[k];
        s1 += x[k + 1] * y[k + 1];
        s2 += x[k + 2] * y[k + 2];
        s3 += x[k + 3] * y[k + 3];
    }
    for (; k < n; ++k)
        s0 += x[k] * y[k];
    return (s0 + s1) + (s2 + s3);
}

inline void SwapRows(double* r1, double* r2, int n)
{
    if (r1 != r2)
        std::swap_ranges(r1, r1 + n, r2);
}

// Normal equations N x = c of A (optionally weighted by w), zero factors
// skipped; N upper triangle summed and mirrored.
void BuildNormal(double** A, const double* b, const double* w, int rows, int cols, double** N, double* c)
{
    // Adds into N and c without clearing them, so callers pass zeroed storage. A null w means
    // weight 1, and a null b adds nothing to c.
    for (int k = 0; k < rows; ++k) {
        const double* row = A[k];
        const double wk = w ? w[k] : 1.0;
        const double bk = b ? b[k] : 0.0;
        for (int i = 0; i < cols; ++i) {
            const double ai = row[i];
            // A zero factor contributes nothing to row i of N or to c[i], so sparse design rows
            // cost little.
            if (ai == 0.0)
                continue;
            const double aiw = w ? ai * wk : ai;
            double* Ni = N[i];
            for (int j = i; j < cols; ++j) {
                const double aj = row[j];
                Ni[j] += aj != 0.0 ? aiw * aj : 0.0;
            }
            if (c != nullptr && bk != 0.0)
                c[i] += aiw * bk;
        }
    }
    // Only the upper triangle was summed; mirroring it gives Gauss-Jordan the full symmetric
    // matrix.
    for (int i = 0; i < cols; ++i)
        for (int j = i + 1; j < cols; ++j)
            N[j][i] = N[i][j];
}

int SolveNormalEquations(double** A, const double* b, const double* w, int rows, int cols, double* x,
                         bool bCholesky)
{
    if (A == nullptr || b == nullptr || x == nullptr || rows < 1 || cols < 1)
        return -1;
    double** N = AllocMatrix(cols, cols);
    // The block is contiguous, so the same storage serves Gauss-Jordan as a cols x 1 right-hand
    // side and Cholesky as a flat vector.
    double** c = AllocMatrix(cols, 1);   // one column; c[0] addresses all values
    if (N == nullptr || c == nullptr) {
        FreeMatrix(N);
        FreeMatrix(c);
        return -1;
    }
    BuildNormal(A, b, w, rows, cols, N, c[0]);
    // Both solvers overwrite N and leave the solution in c[0]; on failure x is left untouched.
    const int rc = bCholesky ? SolveCholesky(N, cols, c[0]) : GaussJordan(N, cols, c, 1);
    if (rc > 0)
        std::copy(c[0], c[0] + cols, x);
    FreeMatrix(N);
    FreeMatrix(c);
    return rc > 0 ? 1 : -1;
}

template <typename T>
int FitLineT(const double* xs, const T* ys, int n, double out[2])
{
    // Fits ys = out[0] * xs + out[1]: for xs {0,1,2} and ys {1,3,5}, out = {2, 1}.
    if (xs == nullptr || ys == nullptr || out == nullptr || n < 1)
        return -1;
    double** A = AllocMatrix(n, 2);
    std::vector<double> b;
    if (A == nullptr || !TryResize(b, n)) {
        FreeMatrix(A);
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        A[i][0] = xs[i];
        A[i][1] = 1.0;
        b[i] = static_cast<double>(ys[i]);
    }
    const int rc = LeastSquares(A, b.data(), n, 2, out);
    FreeMatrix(A);
    return rc;
}

enum ZeroForm { ZERO_LAST, ZERO_ALL_BUT_LAST };

// An exact zero gets 0 decimals instead of 6 when bZeroForm is set, which shortens sparse rows.
void AppendValue(std::string& s, double v, bool bZeroForm)
{
    AppendFixed(s, v, (bZeroForm && v == 0.0) ? 0 : 6);
}

int WriteRows(const char* path, int rows, int cols, double** m, const char* sep, bool bHeader, int headerCols,
              ZeroForm zero)
{
    // rows = 0 is allowed and writes only the header (when asked) before committing.
    if (m == nullptr || rows < 0 || cols < 1)
        return -1;
    if (sep == nullptr)
        sep = "";
    CReplaceFile file;
    if (!file.Open(path))
        return -1;
    std::string buf;
    if (bHeader) {
        buf += std::to_string(rows);
        buf += sep;
        buf += std::to_string(headerCols);
        buf += '\n';
    }
    // ZERO_LAST shortens zeros only in the last column; ZERO_ALL_BUT_LAST shortens them everywhere
    // except the last column.
    const bool bZeroInner = zero == ZERO_ALL_BUT_LAST;
    for (int r = 0; r < rows; ++r) {
        const double* row = m[r];
        // Every value but the last is followed by sep and a space; the last one ends the row.
        for (int c = 0; c + 1 < cols; ++c) {
            AppendValue(buf, row[c], bZeroInner);
            buf += sep;
            buf += ' ';
        }
        AppendValue(buf, row[cols - 1], zero == ZERO_LAST);
        buf += '\n';
        file.WriteBuffered(buf);
    }
    // The buffer is offered to the file after each row; this final Write passes whatever is left
    // before Commit publishes the file.
    file.Write(buf);
    return file.Commit() ? 1 : -1;
}

} // namespace

// The pointer array and the block share one allocation, so a matrix is
// released by freeing its pointer array whatever its rows point at.
double** AllocMatrix(int rows, int cols, int elemSize)
{
    // Any element size other than sizeof(double) yields nullptr.
    if (rows < 1 || cols < 1 || elemSize != static_cast<int>(sizeof(double)))
        return nullptr;
    const std::uint64_t nElems = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols);
    // The rows pointer slots count as doubles, so the whole block of nElems + rows slots stays
    // within PTRDIFF_MAX bytes.
    const std::uint64_t limit = (static_cast<std::uint64_t>(PTRDIFF_MAX) / sizeof(double)) - rows;
    if (nElems > limit)
        return nullptr;
    const std::size_t bytes = static_cast<std::size_t>((nElems + rows) * sizeof(double));
    // Pointer slots are sized as doubles, which keeps the value block after them aligned for
    // double.
    static_assert(sizeof(double*) == sizeof(double));
    // calloc zeroes every value, which BuildNormal's accumulation relies on.
    void* mem = std::calloc(1, bytes);
    if (mem == nullptr)
        return nullptr;
    double** m = static_cast<double**>(mem);
    double* block = reinterpret_cast<double*>(m + rows);
    // For rows = 2 and cols = 3 the block holds 8 slots: m[0] = block and m[1] = block + 3.
    for (int r = 0; r < rows; ++r)
        m[r] = block + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
    return m;
}

int FreeMatrix(double** m)
{
    std::free(m);
    return 0;
}

// Reuses an existing *m as an n x n matrix, allocating only when it is null. It returns 0 on
// success, not 1.
int MakeIdentity(double*** m, int n)
{
    if (m == nullptr || n < 1)
        return -1;
    if (*m == nullptr) {
        *m = AllocMatrix(n, n);
        if (*m == nullptr)
            return -1;
    }
    for (int i = 0; i < n; ++i) {
        std::fill((*m)[i], (*m)[i] + n, 0.0);
        (*m)[i][i] = 1.0;
    }
    return 0;
}

// c = a (n x m) times b (m x p). c must be distinct from a and b, because each row of c is zeroed
// before the products are read.
int MatMul(double** a, double** b, double** c, int n, int m, int p)
{
    for (int i = 0; i < n; ++i) {
        double* ci = c[i];
        std::fill(ci, ci + p, 0.0);
        const double* ai = a[i];
        for (int k = 0; k < m; ++k) {
            const double aik = ai[k];
            const double* bk = b[k];
            for (int j = 0; j < p; ++j)
                ci[j] += aik * bk[j];
        }
    }
    return 1;
}

int MatMulSquare(double** a, double** b, double** c, int n, int m) { return MatMul(a, b, c, n, m, n); }

// Skips products that have a zero factor, so an infinite or NaN entry meeting a zero adds nothing.
int MatVecMul(double** a, const double* x, double* y, int n, int m)
{
    for (int i = 0; i < n; ++i) {
        const double* ai = a[i];
        double s = 0.0;
        for (int j = 0; j < m; ++j)
            if (ai[j] != 0.0 && x[j] != 0.0)
                s += ai[j] * x[j];
        y[i] = s;
    }
    return 1;
}

// at[i][j] = a[j][i] for i < n and j < m, so a has m rows of n entries.
int MatTranspose(double** a, double** at, int n, int m)
{
    for (int j = 0; j < m; ++j) {
        const double* aj = a[j];
        for (int i = 0; i < n; ++i)
            at[i][j] = aj[i];
    }
    return 1;
}

// Computes N = AᵀA. An existing *N is cleared first because BuildNormal only accumulates.
int NormalMatrix(double** A, int rows, int cols, double*** N)
{
    if (A == nullptr || N == nullptr || cols < 1)
        return -1;
    if (*N == nullptr) {
        *N = AllocMatrix(cols, cols);
        if (*N == nullptr)
            return -1;
    } else {
        for (int i = 0; i < cols; ++i)
            std::fill((*N)[i], (*N)[i] + cols, 0.0);
    }
    BuildNormal(A, nullptr, nullptr, rows, cols, *N, nullptr);
    return 1;
}

// out = Aᵀx with cols entries. A fresh array comes from new[], so the caller releases it with
// delete[].
int MatTVecMul(double** A, const double* x, int rows, int cols, double** out)
{
    if (A == nullptr || x == nullptr || out == nullptr || cols < 1)
        return -1;
    if (*out == nullptr) {
        *out = new (std::nothrow) double[static_cast<std::size_t>(cols)]();
        if (*out == nullptr)
            return -1;
    } else {
        std::fill(*out, *out + cols, 0.0);
    }
    double* o = *out;
    for (int k = 0; k < rows; ++k) {
        const double xk = x[k];
        if (xk == 0.0)
            continue;
        const double* row = A[k];
        for (int i = 0; i < cols; ++i)
            o[i] += row[i] != 0.0 ? row[i] * xk : 0.0;
    }
    return 1;
}

// The bounds r0..r1 and c0..c1 are inclusive and must lie inside a. *out is overwritten with a new
// matrix that the caller frees with FreeMatrix.
int SubMatrix(double** a, int r0, int r1, int c0, int c1, double*** out)
{
    if (a == nullptr || out == nullptr || r0 < 0 || c0 < 0 || r1 < r0 || c1 < c0)
        return -1;
    double** s = AllocMatrix(r1 - r0 + 1, c1 - c0 + 1);
    if (s == nullptr)
        return -1;
    for (int r = r0; r <= r1; ++r)
        std::copy(a[r] + c0, a[r] + c1 + 1, s[r - r0]);
    *out = s;
    return 1;
}

// Each entry is read before it is written, so c may be a or b.
int MatSub(double** a, double** b, double** c, int rows, int cols)
{
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            c[i][j] = a[i][j] - b[i][j];
    return 1;
}

// Inverts a in place and replaces b (n x m) with a⁻¹b. For a = [[2]] and b = [[4]], the pivot is
// 2, a becomes 0.5 and b becomes 2.
int GaussJordan(double** a, int n, double** b, int m)
{
    if (a == nullptr || n < 1 || (m > 0 && b == nullptr))
        return -1;
    if (m < 0)
        m = 0;
    std::vector<int> ipiv, indxr, indxc, freeCols;
    if (!TryResize(ipiv, n) || !TryResize(indxr, n) || !TryResize(indxc, n) || !TryResize(freeCols, n))
        return -1;
    // Columns not yet pivoted, ascending.
    for (int k = 0; k < n; ++k)
        freeCols[k] = k;
    int nFree = n;

    // Pivot search of the first step; later searches run inside the
    // elimination below, in the same row-then-column order, so the pivot
    // is the same: the largest magnitude, the last one met among equals.
    double big = 0.0;
    // The >= test selects any non-NaN entry, even in an all-zero matrix, and prefers the last
    // among equals. A singular matrix therefore ends at the zero-pivot test.
    int irow = -1, icol = -1;
    for (int j = 0; j < n; ++j) {
        const double* aj = a[j];
        for (int k = 0; k < n; ++k) {
            const double v = std::fabs(aj[k]);
            if (v >= big) {
                big = v;
                irow = j;
                icol = k;
            }
        }
    }

    for (int i = 0; i < n; ++i) {
        if (icol < 0)
            return -1;   // nothing comparable left (NaN entries)
        // ipiv marks pivoted columns. After the row swap, pivot row and pivot column share an
        // index, so ipiv[r] == 1 also excludes already-used rows from the search.
        ++ipiv[icol];
        // std::remove keeps the remaining free columns in ascending order, so the search order
        // matches the first step's.
        nFree = static_cast<int>(std::remove(freeCols.begin(), freeCols.begin() + nFree, icol) - freeCols.begin());
        // Moving the pivot row to row icol puts the pivot on the diagonal; indxr and indxc record
        // this for the column unscrambling at the end.
        if (irow != icol) {
            SwapRows(a[irow], a[icol], n);
            if (m > 0)
                SwapRows(b[irow], b[icol], m);
        }
        indxr[i] = irow;
        indxc[i] = icol;
        double* ap = a[icol];
        // An exact zero pivot means a singular matrix; a and b are left partly transformed.
        if (ap[icol] == 0.0)
            return -1;
        const double pivinv = 1.0 / ap[icol];
        // Setting the entry to 1 before scaling leaves pivinv there, building the inverse column
        // in place.
        ap[icol] = 1.0;
        for (int l = 0; l < n; ++l)
            ap[l] *= pivinv;
        double* bp = m > 0 ? b[icol] : nullptr;
        for (int l = 0; l < m; ++l)
            bp[l] *= pivinv;

        const int pc = icol;
        big = 0.0;
        irow = icol = -1;
        const bool bSearch = i + 1 < n;
        for (int r = 0; r < n; ++r) {
            if (r == pc)
                continue;
            double* ar = a[r];
            const double dum = ar[pc];
            if (dum != 0.0) {
                // Zeroing ar[pc] first makes the subtraction leave -pivinv * dum there, the
                // inverse's entry.
                ar[pc] = 0.0;
                for (int l = 0; l < n; ++l)
                    ar[l] -= ap[l] * dum;
                if (m > 0) {
                    double* br = b[r];
                    for (int l = 0; l < m; ++l)
                        br[l] -= bp[l] * dum;
                }
            }
            // The search runs after row r is fully updated, so it sees the values the next step
            // eliminates with.
            if (bSearch && ipiv[r] != 1) {
                for (int f = 0; f < nFree; ++f) {
                    const int k = freeCols[f];
                    const double v = std::fabs(ar[k]);
                    if (v >= big) {
                        big = v;
                        irow = r;
                        icol = k;
                    }
                }
            }
        }
    }
    // Column swaps are undone in reverse order; b needs no unscrambling.
    for (int l = n - 1; l >= 0; --l) {
        const int c1 = indxr[l], c2 = indxc[l];
        if (c1 != c2)
            for (int k = 0; k < n; ++k)
                std::swap(a[k][c1], a[k][c2]);
    }
    return 1;
}

// Returns 0, not 1, on success; b must be n x n.
int GaussJordanSquare(double** a, double** b, int n)
{
    // A singular system is passed on, never reported as done.
    return GaussJordan(a, n, b, n) < 0 ? -1 : 0;
}

// *ainv starts as the identity (allocated when null). Afterwards both a and *ainv hold a⁻¹.
int InvertMatrix(double** a, double*** ainv, int n)
{
    if (MakeIdentity(ainv, n) < 0)
        return -1;
    return GaussJordan(a, n, *ainv, n) < 0 ? -1 : 1;
}

// Overwrites a with unit-lower L below the diagonal and U on and above it. indx records each row
// swap and *d the swap parity ±1.
int LUDecompose(double** a, int n, int* indx, double* d)
{
    if (a == nullptr || indx == nullptr || n < 1)
        return -1;
    std::vector<double> vv, col;
    if (!TryResize(vv, n) || !TryResize(col, n))
        return -1;
    double sign = 1.0;
    // vv[i] is 1 / the largest magnitude in row i; an all-zero row fails, since it could never be
    // scaled.
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        for (int j = 0; j < n; ++j) {
            const double t = std::fabs(a[i][j]);
            if (t > big)
                big = t;
        }
        if (big == 0.0)
            return -1;
        vv[i] = 1.0 / big;
    }
    for (int j = 0; j < n; ++j) {
        // Column j is worked on as a contiguous copy: each entry is its
        // original value less the dot product of the row's factors with the
        // entries above it.
        for (int i = 0; i < n; ++i)
            col[i] = a[i][j];
        // Rows above the diagonal give U entries: a[i][0..i-1] holds row i's L factors, dotted
        // with the U entries already computed above.
        for (int i = 0; i < j; ++i)
            col[i] -= Dot(a[i], col.data(), i);
        double big = 0.0;
        int imax = j;
        for (int i = j; i < n; ++i) {
            // Candidate pivots are weighed by their row scale, so a row of large values does not
            // win merely by size.
            col[i] -= Dot(a[i], col.data(), j);
            const double dum = vv[i] * std::fabs(col[i]);
            if (dum >= big) {
                big = dum;
                imax = i;
            }
        }
        for (int i = 0; i < n; ++i)
            a[i][j] = col[i];
        // The row swap also moves finished columns. vv[imax] takes row j's scale because row j's
        // old contents now sit at imax.
        if (imax != j) {
            SwapRows(a[imax], a[j], n);
            sign = -sign;
            vv[imax] = vv[j];
        }
        indx[j] = imax;
        // A zero pivot becomes 1e-20 so the factorisation goes on; a singular matrix is not
        // reported here.
        if (a[j][j] == 0.0)
            a[j][j] = 1e-20;
        if (j != n - 1) {
            const double p = a[j][j];
            for (int i = j + 1; i < n; ++i)
                a[i][j] /= p;
        }
    }
    if (d)
        *d = sign;
    return 1;
}

// Forward substitution with unit L applies the row permutation on the way. ii is the first index
// with a nonzero value, so leading zeros are skipped in the dot products.
void LUBackSubstitute(double** lu, int n, const int* indx, double* b)
{
    int ii = -1;
    for (int i = 0; i < n; ++i) {
        const int ip = indx[i];
        double sum = b[ip];
        b[ip] = b[i];
        if (ii >= 0)
            sum -= Dot(lu[i] + ii, b + ii, i - ii);
        else if (sum != 0.0)
            ii = i;
        b[i] = sum;
    }
    // Back substitution with U; a 1e-20 pivot yields very large values.
    for (int i = n - 1; i >= 0; --i) {
        const double sum = b[i] - Dot(lu[i] + i + 1, b + i + 1, n - i - 1);
        b[i] = sum / lu[i][i];
    }
}

// a is overwritten by its LU factors and b by the solution.
int SolveLU(double** a, int n, double* b)
{
    if (b == nullptr)
        return -1;
    std::vector<int> indx;
    if (!TryResize(indx, n))
        return -1;
    double d = 1.0;
    const int rc = LUDecompose(a, n, indx.data(), &d);
    if (rc < 0)
        return rc;
    LUBackSubstitute(a, n, indx.data(), b);
    return 1;
}

// Factors a = LLᵀ reading only the upper triangle and diagonal, which stay intact. L is written
// below the diagonal and its diagonal into diag. For [[4,2],[2,5]]: diag = {2,2} and a[1][0] = 1.
// A sum that is zero, negative or NaN fails as not positive definite.
int CholeskyDecompose(double** a, int n, double* diag)
{
    if (a == nullptr || diag == nullptr || n < 1)
        return -1;
    for (int i = 0; i < n; ++i) {
        const double* ai = a[i];
        for (int j = i; j < n; ++j) {
            const double sum = a[i][j] - Dot(ai, a[j], i);
            if (i == j) {
                if (!(sum > 0.0))
                    return -1;
                diag[i] = std::sqrt(sum);
            } else {
                a[j][i] = sum / diag[i];
            }
        }
    }
    return 1;
}

// Solves Ly = b, then Lᵀx = y. x may be b itself, because each b[i] is read before x[i] is
// written.
void CholeskySolve(double** a, int n, const double* diag, const double* b, double* x)
{
    for (int i = 0; i < n; ++i) {
        const double sum = b[i] - Dot(a[i], x, i);
        x[i] = sum / diag[i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double sum = x[i];
        for (int k = i + 1; k < n; ++k)
            sum -= a[k][i] * x[k];
        x[i] = sum / diag[i];
    }
}

int SolveCholeskyChecked(double** a, int n, double* b, double dRelTol)
{
    if (a == nullptr || b == nullptr || n < 1)
        return -1;
    std::vector<double> diag;
    if (!TryResize(diag, n))
        return -1;
    if (CholeskyDecompose(a, n, diag.data()) < 0)
        return -1;
    // The diagonal of a is kept by the decomposition.
    for (int i = 0; i < n && dRelTol > 0.0; ++i)
        if (!(diag[static_cast<std::size_t>(i)] * diag[static_cast<std::size_t>(i)] > dRelTol * a[i][i]))
            return -1;
    CholeskySolve(a, n, diag.data(), b, b);
    return 1;
}

int SolveCholesky(double** a, int n, double* b)
{
    return SolveCholeskyChecked(a, n, b, 0.0);
}

// Solves the normal equations by Gauss-Jordan; the Cholesky variants below need N positive
// definite.
int LeastSquares(double** A, const double* b, int rows, int cols, double* x)
{
    return SolveNormalEquations(A, b, nullptr, rows, cols, x, false);
}

int WeightedLeastSquares(double** A, const double* b, const double* w, int rows, int cols, double* x)
{
    if (w == nullptr)
        return -1;
    return SolveNormalEquations(A, b, w, rows, cols, x, false);
}

int LeastSquaresCholesky(double** A, const double* b, int rows, int cols, double* x)
{
    return SolveNormalEquations(A, b, nullptr, rows, cols, x, true);
}

int WeightedLeastSquaresCholesky(double** A, const double* b, const double* w, int rows, int cols, double* x)
{
    if (w == nullptr)
        return -1;
    return SolveNormalEquations(A, b, w, rows, cols, x, true);
}

// The last column of M is the target, and the other columns plus a constant 1 make up A. With cols
// = 1, x[0] is the mean of the targets.
int LeastSquaresWithConstant(double** M, int rows, int cols, double* x)
{
    if (M == nullptr || x == nullptr || rows < 1 || cols < 1)
        return -1;
    double** A = AllocMatrix(rows, cols);
    std::vector<double> b;
    if (A == nullptr || !TryResize(b, rows)) {
        FreeMatrix(A);
        return -1;
    }
    for (int r = 0; r < rows; ++r) {
        std::copy(M[r], M[r] + cols - 1, A[r]);
        A[r][cols - 1] = 1.0;
        b[r] = M[r][cols - 1];
    }
    const int rc = LeastSquares(A, b.data(), rows, cols, x);
    FreeMatrix(A);
    return rc;
}

int FitLine(const double* xs, const double* ys, int n, double out[2]) { return FitLineT(xs, ys, n, out); }

int FitLineBytes(const double* xs, const unsigned char* ys, int n, double out[2])
{
    return FitLineT(xs, ys, n, out);
}

// Rotates about the origin by angle radians; returns 0.
int RotatePoint(CPoint2D* p, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double x = p->x, y = p->y;
    p->x = x * c - y * s;
    p->y = x * s + y * c;
    return 0;
}

// Rotates the corners about the origin, not the centre. ColumnMinMax lays out min x, min y, max x,
// max y: the square (0,0)-(1,1) turned by π/2 bounds x -1..0 and y 0..1.
int RotatedRectBounds(DRect* r, double angle)
{
    CPoint2D corners[4] = {{r->m_dX0, r->m_dY0}, {r->m_dX1, r->m_dY0}, {r->m_dX0, r->m_dY1}, {r->m_dX1, r->m_dY1}};
    double xy[8];
    for (int i = 0; i < 4; ++i) {
        RotatePoint(&corners[i], angle);
        xy[2 * i] = corners[i].x;
        xy[2 * i + 1] = corners[i].y;
    }
    double mm[4];
    ColumnMinMax(xy, 4, 2, mm);
    *r = DRect(mm[0], mm[1], mm[2], mm[3]);
    return 0;
}

// No header line; zeros are shortened only in the last column.
int WriteMatrixFile(const char* path, int rows, int cols, double** m, const char* sep)
{
    return WriteRows(path, rows, cols, m, sep, false, 0, ZERO_LAST);
}

int WriteLinearSystem(const char* path, int rows, int cols, double** A, const double* b, const char* sep)
{
    if (A == nullptr || b == nullptr || rows < 0 || cols < 1)
        return -1;
    CLinearSystemWriter w;
    if (!w.Open(path, rows, cols, sep))
        return -1;
    for (int r = 0; r < rows; ++r)
        w.WriteRow(A[r], b[r]);
    return w.Commit() ? 1 : -1;
}

// ---- the linear system written row by row ----------------------------------

CLinearSystemWriter::CLinearSystemWriter() = default;

// An uncommitted file removes its temporary file.
CLinearSystemWriter::~CLinearSystemWriter() = default;

// Any earlier file is dropped first. The header counts cols + 1 columns, b included.
bool CLinearSystemWriter::Open(const char* path, int rows, int cols, const char* sep)
{
    m_pFile.reset();
    if (rows < 0 || cols < 1)
        return false;
    auto file = std::make_unique<CReplaceFile>();
    if (!file->Open(path))
        return false;
    m_pFile = std::move(file);
    m_strSep = sep != nullptr ? sep : "";
    m_nRows = rows;
    m_nCols = cols;
    m_nWritten = 0;
    m_bBad = false;
    // A zero entry prints as "%.0f<sep> ": "0<sep> ".
    const std::string zero = "0" + m_strSep + " ";
    m_nZeroLen = zero.size();
    m_strZeros.clear();
    m_strZeros.reserve(m_nZeroLen * static_cast<std::size_t>(cols));
    for (int c = 0; c < cols; ++c)
        m_strZeros += zero;
    m_buf = std::to_string(rows) + m_strSep + std::to_string(cols + 1) + '\n';
    return true;
}

void CLinearSystemWriter::WriteRow(const double* a, double b)
{
    // Rows written before Open or after Commit are ignored.
    if (m_pFile == nullptr)
        return;
    for (int c = 0; c < m_nCols; ++c) {
        AppendValue(m_buf, a[c], true);
        m_buf += m_strSep;
        m_buf += ' ';
    }
    EndRow(b);
}

void CLinearSystemWriter::WriteSparseRow(int n, const int* cols, const double* values, double b)
{
    if (m_pFile == nullptr)
        return;
    int next = 0;   // the first column not yet written
    for (int k = 0; k < n; ++k) {
        const int c = cols[k];
        // Columns must be strictly ascending and inside the matrix. A duplicate or stray column
        // marks the file bad, and Commit then discards it.
        if (c < next || c >= m_nCols) {
            m_bBad = true;
            continue;
        }
        // For 5 columns with entries at 1 and 3, this writes 0, v1, 0, v3, 0.
        m_buf.append(m_strZeros, 0, m_nZeroLen * static_cast<std::size_t>(c - next));
        AppendValue(m_buf, values[k], true);
        m_buf += m_strSep;
        m_buf += ' ';
        next = c + 1;
    }
    m_buf.append(m_strZeros, 0, m_nZeroLen * static_cast<std::size_t>(m_nCols - next));
    EndRow(b);
}

void CLinearSystemWriter::EndRow(double b)
{
    AppendValue(m_buf, b, true);
    m_buf += '\n';
    ++m_nWritten;
    m_pFile->WriteBuffered(m_buf);
}

bool CLinearSystemWriter::Commit()
{
    if (m_pFile == nullptr)
        return false;
    m_pFile->Write(m_buf);
    m_buf.clear();
    bool ok = false;
    // The file is published only when exactly m_nRows rows were written with no bad column. Either
    // way the writer is closed afterwards.
    if (m_bBad || m_nWritten != m_nRows)
        m_pFile->Discard();
    else
        ok = m_pFile->Commit();
    m_pFile.reset();
    return ok;
}

// The header is rows<sep>cols; every column but the last shortens its zeros.
int WriteMatrixFileWithHeader(const char* path, int rows, int cols, double** m, const char* sep)
{
    return WriteRows(path, rows, cols, m, sep, true, cols, ZERO_ALL_BUT_LAST);
}
