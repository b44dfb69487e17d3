// The normal equations of a bundle adjustment held by their structure: one
// measurement ties one photo (six unknowns) to at most one pass point
// (three), so the photo part N11 is block diagonal (6 x 6 per photo), the
// point part N22 too (3 x 3 per point), and the coupling N12 has one 6 x 3
// block per photo and point that meet. Solving eliminates the points first
// (the reduced camera system N11 - N12 N22^-1 N21, dense), then back-
// substitutes them: the same solution as the full system, with work and
// memory that grow with the photos and the measurements, not with the
// square of all unknowns.
#pragma once

#include <vector>

class CBundleNormals {
public:
    // Empty normal equations of nPhotos photos and nPass pass points; false
    // when they cannot be had.
    bool Init(int nPhotos, int nPass);
    int Photos() const { return m_nPhotos; }
    int PassPoints() const { return m_nPass; }
    int Unknowns() const { return 6 * m_nPhotos + 3 * m_nPass; }

    // Adds the two rows of one measurement: a[k][0..5] the photo's columns,
    // a[k][6..8] the pass point's (nPass -1: none), l[k] the right-hand
    // sides. False (nothing added) for an index outside the system or when
    // a coupling block cannot be had.
    bool Add(int nPhoto, int nPass, const double a[2][9], const double l[2]);

    // x (Unknowns() values) := the solution. 1; -1 when the system is
    // singular (a pass point's block or the reduced system has a pivot at
    // or below 1e-11 of its diagonal: a point seen in one photo, a block
    // without datum); -2 when the reduced system cannot be had. x is
    // written on success only.
    int Solve(double* x) const;

    // The full system: N (Unknowns() square, zero-filled by the caller) and
    // b (Unknowns() values).
    void ToDense(double** N, double* b) const;

private:
    struct CCoupling {
        int nPhoto;
        double m[18];   // 6 x 3, row-major
    };
    int m_nPhotos = 0;
    int m_nPass = 0;
    std::vector<double> m_N11;                  // 36 per photo
    std::vector<double> m_N22;                  // 9 per pass point
    std::vector<std::vector<CCoupling>> m_N12;  // per pass point, by photo
    std::vector<double> m_b;                    // Unknowns() values
};
