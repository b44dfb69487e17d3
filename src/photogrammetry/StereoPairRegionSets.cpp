// The region sets of the stereo pair are freed here, where the region
// topology's type is complete.

#include "photogrammetry/StereoPair.h"

#if __has_include("geometry/GeomPolygon.h")
#include "geometry/GeomPolygon.h"

void CRegionSetDelete::operator()(CGeomPolygon* p) const
{
    delete p;
}
#else
// Without the region topology no region set can be made, so none is ever
// held.
void CRegionSetDelete::operator()(CGeomPolygon*) const {}
#endif
