// Symmetric band matrices and their Cholesky factorisation.
//
// A symmetric matrix of order n whose entries vanish more than b places
// from the diagonal (half-bandwidth b) is kept as its lower band only: row i
// holds the b + 1 entries a(i, i - b) .. a(i, i), contiguous, the places
// before column 0 unused (zero). Factorising costs about n b^2 / 2
// multiply-adds and keeps the band's storage, where the dense forms of
// Matrix.h take n^3 / 6 and n^2 doubles.
#pragma once

#include <cstddef>
#include <vector>

class CBandMatrix {
public:
    // An order-n matrix of half-bandwidth b, all zero. 1; -1 for n < 1,
    // b < 0 or when the storage cannot be had (the matrix then empty).
    int Create(int n, int b);
    // All entries zero (the size kept).
    void Zero();

    int Order() const { return m_n; }
    int HalfBand() const { return m_b; }
    // Entry (i, j) for 0 <= i - j <= b (the lower band; the matrix is symmetric).
    double& At(int i, int j) { return m_v[Index(i, j)]; }
    double At(int i, int j) const { return m_v[Index(i, j)]; }
    // The b + 1 places of row i, from column i - b.
    double* Row(int i) { return m_v.data() + std::size_t(i) * std::size_t(m_b + 1); }
    const double* Row(int i) const { return m_v.data() + std::size_t(i) * std::size_t(m_b + 1); }
    // Copies the entries of another matrix of the same order and band; false
    // (nothing copied) when the sizes differ.
    bool CopyFrom(const CBandMatrix& other);

private:
    std::size_t Index(int i, int j) const
    {
        return std::size_t(i) * std::size_t(m_b + 1) + std::size_t(j - i + m_b);
    }
    int m_n = 0;
    int m_b = 0;
    std::vector<double> m_v;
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
