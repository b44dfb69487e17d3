/*
 * Defines two CStereoPair methods that ignore their arguments: MatchRegionLSM always returns 0.0,
 * MarkMatchedOutlineArcs always returns 1.
 */
#include "photogrammetry/StereoPair.h"
double CStereoPair::MatchRegionLSM(RegionPolygon*, CPoint2D*, double*, int, bool, ScanPolygon**, int) { return 0.0; }
int CStereoPair::MarkMatchedOutlineArcs() { return 1; }
