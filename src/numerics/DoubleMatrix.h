// A rows x cols matrix of doubles over AllocMatrix storage, used by the
// transformation estimators. m_ppData[0] addresses all rows x cols values
// in row order (the affine coefficients a0 .. a5 of a 2 x 3 matrix).
#pragma once

#include <utility>

#include "numerics/Matrix.h"

class CDoubleMatrix {
public:
    int m_nModelType = 0;    // set by the caller; nothing here reads it
    int m_nSampleSize = 0;   // matches drawn per sample, least number a fit accepts
    int m_nRows = 0;
    int m_nCols = 0;
    double** m_ppData = nullptr;   // null when the allocation failed

    CDoubleMatrix(int rows, int cols) : m_nRows(rows), m_nCols(cols), m_ppData(AllocMatrix(rows, cols, 8)) {}
    ~CDoubleMatrix()
    {
        if (m_ppData)
            FreeMatrix(m_ppData);
    }

    // Copies hold their own storage.
    CDoubleMatrix(const CDoubleMatrix& o)
        : m_nModelType(o.m_nModelType), m_nSampleSize(o.m_nSampleSize), m_nRows(o.m_nRows), m_nCols(o.m_nCols),
          m_ppData(o.m_ppData ? AllocMatrix(o.m_nRows, o.m_nCols, 8) : nullptr)
    {
        CopyValues(o);
    }
    CDoubleMatrix& operator=(const CDoubleMatrix& o)
    {
        if (this != &o) {
            CDoubleMatrix t(o);
            Swap(t);
        }
        return *this;
    }
    CDoubleMatrix(CDoubleMatrix&& o) noexcept { Swap(o); }
    CDoubleMatrix& operator=(CDoubleMatrix&& o) noexcept
    {
        Swap(o);
        return *this;
    }

    double* operator[](int r) { return m_ppData[r]; }
    const double* operator[](int r) const { return m_ppData[r]; }

private:
    void CopyValues(const CDoubleMatrix& o)
    {
        if (m_ppData == nullptr || o.m_ppData == nullptr)
            return;
        for (int r = 0; r < m_nRows; ++r)
            for (int c = 0; c < m_nCols; ++c)
                m_ppData[r][c] = o.m_ppData[r][c];
    }
    void Swap(CDoubleMatrix& o) noexcept
    {
        std::swap(m_nModelType, o.m_nModelType);
        std::swap(m_nSampleSize, o.m_nSampleSize);
        std::swap(m_nRows, o.m_nRows);
        std::swap(m_nCols, o.m_nCols);
        std::swap(m_ppData, o.m_ppData);
    }
};
