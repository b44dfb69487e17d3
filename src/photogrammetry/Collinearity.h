// The linearised collinearity equations of a photo measurement, and the
// least-squares forward intersection of one point seen in several photos.
//
// A photo with focal length f, principal point (x0, y0), centre (Xs, Ys, Zs)
// and rotation R = [r_ij] sees the ground point (X, Y, Z) at
//   x = x0 - f U / W,  y = y0 - f V / W,
//   (U, V, W) = R (X - Xs, Y - Ys, Z - Zs).
// The rows written here are the partial derivatives of (x, y) with respect to
// the photo's omega, phi, kappa, Xs, Ys, Zs and, for a point whose ground
// position is unknown, X, Y, Z; the right-hand sides are observed minus
// computed. The functions themselves are static members of CAerialPhoto
// (AerialPhoto.h): CollinearityRows, IntersectionRowsForPhoto,
// BuildIntersectionRows, IntersectMultiRay.
#pragma once

// Kinds of an observation.
enum EBundleObservationKind : unsigned char {
    BUNDLE_CONTROL = 0,   // ground position fixed
    BUNDLE_PASS = 2,      // ground position unknown: three point columns
};

// One measurement handed to CAerialPhoto::CollinearityRows. Only kind, x, y
// and X, Y, Z enter the equations; the other fields are carried along.
class CBundleObservation {
public:
    char m_szName[32] = {};
    unsigned char m_nKind = 1;
    double m_dX = 0.0;          // photo coordinates of the measurement
    double m_dY = 0.0;          // (principal point not removed)
    double m_dWeight = 1.0;
    unsigned char m_nCode1 = 3;
    unsigned char m_nCode2 = 3;
    double m_dGroundX = 0.0;    // current ground position
    double m_dGroundY = 0.0;
    double m_dGroundZ = 0.0;
    double m_dAxis[3] = {1.0, 1.0, 1.0};
};

// Results of CAerialPhoto::IntersectMultiRay.
enum EMultiRayResult : int {
    MULTIRAY_OK = 1,               // converged; XYZ holds the point
    MULTIRAY_NOT_CONVERGED = 0,    // 10 rounds without convergence; XYZ untouched
    MULTIRAY_FAILED = -1,          // fewer than two photos, unequal lists, a point in the
                                   // plane of a centre (W = 0) or a singular system
};
