// Dense matrices and linear algebra.
//
// A matrix is an array of `rows` row pointers over one zero-filled block of
// rows x cols doubles (row r starts at block + r * cols), made by
// AllocMatrix and released by FreeMatrix. It carries no size: every function
// takes the dimensions as arguments. Vectors are plain arrays of doubles; a
// right-hand side of several columns is itself a matrix. Rows are exchanged
// by content, never by pointer, so row 0 always addresses the whole block in
// row order.
#pragma once

#include "numerics/Points.h"

#include <cstddef>
#include <memory>
#include <string>

// ---- allocation and elementary operations --------------------------------

// The row-pointer matrix over one zeroed block; null when rows or cols is
// below 1, when elemSize is not sizeof(double) (the only element size), or
// when the memory cannot be had.
double** AllocMatrix(int rows, int cols, int elemSize = static_cast<int>(sizeof(double)));
// Frees a matrix made by AllocMatrix (null is allowed); 0.
int FreeMatrix(double** m);

// Sets *m to the n x n identity, allocating it first when *m is null; -1
// when it cannot be allocated, else 0.
int MakeIdentity(double*** m, int n);

// c = a b with a n x m, b m x n, c n x n; 1.
int MatMulSquare(double** a, double** b, double** c, int n, int m);
// c = a b with a n x m, b m x p, c n x p; 1.
int MatMul(double** a, double** b, double** c, int n, int m, int p);
// y = a x with a n x m (products with a zero factor skipped); 1.
int MatVecMul(double** a, const double* x, double* y, int n, int m);
// at (n x m) = transpose of a (m x n); 1.
int MatTranspose(double** a, double** at, int n, int m);
// *N (cols x cols) = A^T A, allocated when null; only the upper triangle is
// summed (zero factors skipped) and mirrored. -1 when N cannot be had, else 1.
int NormalMatrix(double** A, int rows, int cols, double*** N);
// *out (cols values) = A^T x, allocated with new[] when null (the caller
// releases it with delete[]); zero factors skipped. -1 / 1.
int MatTVecMul(double** A, const double* x, int rows, int cols, double** out);
// *out = a new matrix of rows r0..r1 and columns c0..c1 of a (inclusive);
// -1 for an empty range or when it cannot be allocated, else 1.
int SubMatrix(double** a, int r0, int r1, int c0, int c1, double*** out);
// c = a - b; 1.
int MatSub(double** a, double** b, double** c, int rows, int cols);

// ---- solvers ------------------------------------------------------------

// Gauss-Jordan elimination with full pivoting: a (n x n) is replaced by its
// inverse and b (n x m, may be null when m is 0) by the solution of a x = b.
// -1 when a is singular (or the work vectors cannot be had), else 1.
int GaussJordan(double** a, int n, double** b, int m);
// GaussJordan(a, n, b, n); 0, or -1 when a is singular.
int GaussJordanSquare(double** a, double** b, int n);
// *ainv := identity (allocated when null), then Gauss-Jordan of a against
// it: both end up holding the inverse. -1 when singular or out of memory.
int InvertMatrix(double** a, double*** ainv, int n);

// Crout LU decomposition in place with implicit partial pivoting; indx
// receives the row permutation, *d +1 or -1 for an even or odd number of
// swaps. -1 when a row is entirely zero, else 1. A zero pivot met later is
// replaced by 1e-20.
int LUDecompose(double** a, int n, int* indx, double* d);
// Solves a x = b in place with the factors of LUDecompose.
void LUBackSubstitute(double** lu, int n, const int* indx, double* b);
// LUDecompose then LUBackSubstitute: b becomes x, a is overwritten.
int SolveLU(double** a, int n, double* b);

// Cholesky factor of the symmetric a into its strict lower triangle, its
// diagonal into diag; the upper triangle and diagonal of a are kept. -1
// when a is not positive definite, else 1.
int CholeskyDecompose(double** a, int n, double* diag);
// Forward and back substitution with the factor (x may be b).
void CholeskySolve(double** a, int n, const double* diag, const double* b, double* x);
// Decomposition and solution in place (b becomes x); -1 / 1.
int SolveCholesky(double** a, int n, double* b);
// SolveCholesky that also refuses a system singular within rounding: -1
// (b untouched) when a pivot falls to dRelTol or less of its diagonal
// element (the pivot's square against a[i][i]), which a rank-deficient
// normal matrix gives where the plain test would pass rounding noise. a is
// overwritten as by CholeskyDecompose. dRelTol 0 is SolveCholesky.
int SolveCholeskyChecked(double** a, int n, double* b, double dRelTol);

// ---- least squares (A rows x cols, b rows observations, w rows weights) ---
// Each returns its solver's result: 1, or -1 when the normal equations are
// singular (not positive definite) or the work storage cannot be had; x
// (cols unknowns) is written only on success.

int LeastSquares(double** A, const double* b, int rows, int cols, double* x);
int WeightedLeastSquares(double** A, const double* b, const double* w, int rows, int cols, double* x);
int LeastSquaresCholesky(double** A, const double* b, int rows, int cols, double* x);
int WeightedLeastSquaresCholesky(double** A, const double* b, const double* w, int rows, int cols, double* x);
// Design = the first cols - 1 columns of M and a column of ones,
// observations = the last column of M; x gets cols values (coefficients,
// then the constant).
int LeastSquaresWithConstant(double** M, int rows, int cols, double* x);
// y = out[0] x + out[1].
int FitLine(const double* xs, const double* ys, int n, double out[2]);
int FitLineBytes(const double* xs, const unsigned char* ys, int n, double out[2]);

// ---- rotations ----------------------------------------------------------

// Counter-clockwise about the origin by angle radians; 0.
int RotatePoint(CPoint2D* p, double angle);
// Replaces r by the bounds of its four rotated corners; 0.
int RotatedRectBounds(DRect* r, double angle);

// ---- text writers -------------------------------------------------------
// The file is replaced whole; -1 when it cannot be written, else 1.

// Per row: cols - 1 values as "%f<sep> ", then the last as "%f\n" ("%.0f\n"
// when exactly 0).
int WriteMatrixFile(const char* path, int rows, int cols, double** m, const char* sep);
// "%d<sep>%d\n" (rows, cols + 1); per row each A value "%f<sep> " ("%.0f<sep> "
// when 0), then b as "%f\n" ("%.0f\n" when 0).
int WriteLinearSystem(const char* path, int rows, int cols, double** A, const double* b, const char* sep);
// "%d<sep>%d\n" (rows, cols); per row cols - 1 values "%f<sep> " ("%.0f<sep> "
// when 0), the last always "%f\n".
int WriteMatrixFileWithHeader(const char* path, int rows, int cols, double** m, const char* sep);

class CReplaceFile;

// WriteLinearSystem's text written one row at a time, for a system formed
// row by row that is not held whole. Rows may be given whole or by their
// nonzero entries. The file is replaced on Commit only, and only when every
// declared row was written.
class CLinearSystemWriter {
public:
    CLinearSystemWriter();
    ~CLinearSystemWriter();
    CLinearSystemWriter(const CLinearSystemWriter&) = delete;
    CLinearSystemWriter& operator=(const CLinearSystemWriter&) = delete;

    // Starts the file with its header line; false when it cannot be created
    // or the sizes are not positive.
    bool Open(const char* path, int rows, int cols, const char* sep);
    // One row: cols values of A and its right-hand side.
    void WriteRow(const double* a, double b);
    // One row given by n entries (columns ascending, each below cols); the
    // other columns are 0.
    void WriteSparseRow(int n, const int* cols, const double* values, double b);
    // Replaces the target; false (target kept) when a row is missing, a
    // column was out of order or a write failed.
    bool Commit();

private:
    void EndRow(double b);

    std::unique_ptr<CReplaceFile> m_pFile;
    std::string m_strSep;
    std::string m_strZeros;   // the text of one zero entry, repeated cols times
    std::size_t m_nZeroLen = 0;
    std::string m_buf;
    int m_nRows = 0;
    int m_nCols = 0;
    int m_nWritten = 0;
    bool m_bBad = false;
};
