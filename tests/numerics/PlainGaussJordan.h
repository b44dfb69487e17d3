// Gauss-Jordan inversion as usually written, kept as an independent
// reference for the library's solver: the tests compare results with it and
// the benchmark compares speed.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

// Textbook Gauss-Jordan inversion with full pivoting: a separate pivot
// search over the whole matrix before every elimination.
inline int PlainGaussJordan(double** a, int n)
{
    std::vector<int> ipiv(n, 0), indxr(n), indxc(n);
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        int irow = -1, icol = -1;
        for (int j = 0; j < n; ++j)
            if (ipiv[j] != 1)
                for (int k = 0; k < n; ++k)
                    if (ipiv[k] == 0 && std::fabs(a[j][k]) >= big) {
                        big = std::fabs(a[j][k]);
                        irow = j;
                        icol = k;
                    }
        if (icol < 0)
            return -1;
        ++ipiv[icol];
        if (irow != icol)
            for (int l = 0; l < n; ++l)
                std::swap(a[irow][l], a[icol][l]);
        indxr[i] = irow;
        indxc[i] = icol;
        if (a[icol][icol] == 0.0)
            return -1;
        const double pivinv = 1.0 / a[icol][icol];
        a[icol][icol] = 1.0;
        for (int l = 0; l < n; ++l)
            a[icol][l] *= pivinv;
        for (int ll = 0; ll < n; ++ll)
            if (ll != icol) {
                const double dum = a[ll][icol];
                a[ll][icol] = 0.0;
                for (int l = 0; l < n; ++l)
                    a[ll][l] -= a[icol][l] * dum;
            }
    }
    for (int l = n - 1; l >= 0; --l)
        if (indxr[l] != indxc[l])
            for (int k = 0; k < n; ++k)
                std::swap(a[k][indxr[l]], a[k][indxc[l]]);
    return 1;
}
