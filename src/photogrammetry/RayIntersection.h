// The closest approach of two rays C1 + t1 d1 and C2 + t2 d2, shared by the
// photo's and the stereo pair's intersections.
#pragma once

#include "numerics/Points.h"

class CAerialPhoto;

// out := the midpoint of the rays' closest points, with B the base C2 - C1
// as the caller keeps it. INTERSECT_OK; INTERSECT_PARALLEL (out untouched)
// when the rays are parallel (their directions' sine below 1e-10) or the
// point is not finite.
int MidpointOfRays(const double C1[3], const double d1[3], const double C2[3], const double d2[3], const double B[3],
                   double out[3]);

// The same for the rays of a pixel of photo a and a pixel of photo b (their
// centres and PixelToRayDir), with the base B as the caller keeps it.
int IntersectPhotoRays(const CAerialPhoto& a, const CPoint2D& pixA, const CAerialPhoto& b, const CPoint2D& pixB,
                       const double B[3], double out[3]);
