// Symmetric band matrices and their Cholesky factorisation.
//
// A symmetric matrix of order n whose entries vanish more than b places
// from the diagonal (half-bandwidth b) is kept as its lower band only,
// column by column: column j holds the b + 1 entries a(j, j) .. a(j + b, j),
// contiguous, then three places of padding; places past row n - 1 and the
// padding stay zero. Factorising costs
// about n b^2 / 2 multiply-adds and keeps the band's storage, where the
// dense forms of Matrix.h take n^3 / 6 and n^2 doubles.
#pragma once

#include <cstddef>
#include <vector>

class CBandMatrix {
public:
    // An order-n matrix of half-bandwidth b (at most n - 1), all zero. 1; -1
    // for n < 1, b < 0 or when the storage cannot be had (the matrix then empty).
    int Create(int n, int b);
    // All entries zero (the size kept).
    void Zero();

    int Order() const { return m_n; }
    int HalfBand() const { return m_b; }
    // Entry (i, j) for 0 <= i - j <= b (the lower band; the matrix is symmetric).
    double& At(int i, int j) { return m_v[Index(i, j)]; }
    double At(int i, int j) const { return m_v[Index(i, j)]; }
    // The b + 1 places of column j, from the diagonal down.
    double* Column(int j) { return m_v.data() + std::size_t(j) * Stride(); }
    const double* Column(int j) const { return m_v.data() + std::size_t(j) * Stride(); }
    // Doubles from one column's start to the next.
    std::size_t Stride() const { return std::size_t(m_b) + 1 + kPadding; }
    // Copies the entries of another matrix of the same order and band; false
    // (nothing copied) when the sizes differ.
    bool CopyFrom(const CBandMatrix& other);

private:
    friend int BandCholeskyDecompose(CBandMatrix* a);
    static constexpr int kPadding = 3;   // the factor's four-column update reads that far
    std::size_t Index(int i, int j) const { return std::size_t(j) * Stride() + std::size_t(i - j); }
    int m_n = 0;
    int m_b = 0;
    std::vector<double> m_v;
    std::vector<double> m_vDiag;   // the diagonal before factorising
};

// The Cholesky factor L (a = L L^T) in place of the band. -1 when the matrix
// is not positive definite to working precision (a pivot at or below 1e-13
// of its diagonal entry: a singular system), the band then partly
// overwritten; else 1.
int BandCholeskyDecompose(CBandMatrix* a);
// Solves L L^T x = b in place (b becomes x) with the factor of BandCholeskyDecompose.
void BandCholeskySolve(const CBandMatrix& l, double* b);
// Decomposition and solution: b becomes x. -1 / 1 as BandCholeskyDecompose.
int SolveBandCholesky(CBandMatrix* a, double* b);
// y = a x for the symmetric matrix of the band (y is not x).
void BandSymMatVec(const CBandMatrix& a, const double* x, double* y);
