// One-dimensional discrete wavelet transform with the orthogonal Daubechies
// wavelets of one, two and three vanishing moments ("db1", "db2", "db3"):
// one level of decomposition and reconstruction, multi-level decomposition and
// reconstruction, and smoothing that keeps only the coarsest approximation.
//
// Signals are extended at both ends by repeating their end samples. One level
// of n samples gives h = (n + L - 1) / 2 approximation and h detail
// coefficients (L the filter length), stored as one array of 2h values, the
// approximations first. A multi-level decomposition by N levels is the array
// C = [cA_N, cD_N, cD_N-1, ..., cD_1] with the length array Lc of N + 1 ints:
// Lc[0] the length of cA_N, Lc[k] the length of the detail of level N - k + 1.
//
// Arrays returned through double pointers are allocated with new[]; a non-null
// array held there is deleted once the result is complete (so an input may be
// passed as the output), except where an operation says it fills the array
// given. The caller frees the final arrays with delete[].
//
// Results: 1 done; -1 no wavelet set, a missing pointer or sizes that the
// transform cannot take; -2 memory that cannot be had. On failure the outputs
// are left as they were.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

class CWavelet {
public:
    CWavelet() = default;
    virtual ~CWavelet();
    CWavelet(const CWavelet&) = delete;
    CWavelet& operator=(const CWavelet&) = delete;

    // Deletes the four filters; the object then has no wavelet. Returns 1.
    int FreeFilters();
    // 1 for "db1", "db2" or "db3", -1 for any other name.
    static int IsKnownName(const std::string& strName);
    // Builds the filters of the named wavelet; -1 for another name, the
    // current filters then stay.
    int SetWavelet(const std::string& strName);

    // One decomposition level of n >= 1 samples: *outLen = 2h values.
    int Dwt(const double* x, int n, double** out, int* outLen) const;
    int DwtU8(const std::uint8_t* x, int n, double** out, int* outLen) const;
    // One reconstruction level from len >= L - 1 values (h = len / 2
    // approximations, then h details): *outLen = len - L + 2 values.
    // Reconstructing Dwt's output returns the signal in its first n values.
    int Idwt(const double* c, int len, double** out, int* outLen) const;
    // Decomposition by levels >= 1. *Lc is allocated with levels + 1 ints
    // when null, otherwise filled (it must hold levels + 1 ints).
    int WaveDec(const double* x, int n, double** C, int** Lc, int levels) const;
    int WaveDecU8(const std::uint8_t* x, int n, double** C, int** Lc, int levels) const;
    // Reconstruction of a decomposition by levels: *outLen = 2 Lc[levels] -
    // L + 2 values, whose first n are the signal. -1 for a length array that
    // no decomposition gives (Lc[0] != Lc[1], a length below L / 2, or a
    // level too long for the one above it: Lc[k+1] > 2 Lc[k] - L + 2).
    int WaveRec(const double* C, const int* Lc, double** out, int* outLen, int levels) const;
    // The coarsest approximation of a decomposition by levels, brought back to
    // n samples (every detail set to 0). *out is allocated with n doubles
    // when null, otherwise its first n values are filled.
    int Smooth(const std::uint8_t* x, int n, double** out, int levels) const;

    int m_nLength = 0;          // filter length L: 2, 4 or 6; 0 without a wavelet
    double* m_pLoD = nullptr;   // decomposition low-pass, L taps
    double* m_pHiD = nullptr;   // decomposition high-pass
    double* m_pLoR = nullptr;   // reconstruction low-pass
    double* m_pHiR = nullptr;   // reconstruction high-pass

private:
    template <typename T>
    int DwtOf(const T* x, int n, double** out, int* outLen) const;
    template <typename T>
    int WaveDecOf(const T* x, int n, double** C, int** Lc, int levels, bool bDetails) const;
    int WaveRecOf(const double* C, const int* Lc, double** out, int* outLen, int levels, bool bDetails) const;
};

} // namespace qv
