// The region sets of the stereo pair are freed here, where the region
// topology's type is complete.

#include "photogrammetry/StereoPair.h"

#include "geometry/GeomPolygon.h"

void CRegionSetDelete::operator()(CGeomPolygon* p) const
{
    delete p;
}
