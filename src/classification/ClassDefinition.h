// Class definitions: the size ranges that decide which regions shape
// analysis examines at all, and the shape classes it gives.
#pragma once

#include <string>

// Shape classes of a region outline (RegionPolygon::m_nClass).
enum ShapeClass : int {
    SHAPE_UNCLASSIFIED = 0,   // no straight sides worth the name
    SHAPE_PARALLEL = 1,       // straight sides with substantial parallel pairs
    SHAPE_RECTANGULAR = 2,    // the same and at least four right angles between consecutive sides
};

// True for the classes of man-made looking outlines (1 and 2).
bool IsRegularShapeClass(int cls);

// Four closed ranges (min, max):
//   0  length: the side of the oriented rectangle along the principal axis, ground units
//   1  width: the side across the principal axis, ground units
//   2  read by no operation
//   3  area, ground units
// A range that was never set holds NaN bounds and contains no value.
class CClassDefinition {
public:
    enum { RANGE_LENGTH = 0, RANGE_WIDTH = 1, RANGE_SPARE = 2, RANGE_AREA = 3, RANGE_COUNT = 4 };

    struct Range {
        double min;
        double max;
    };

    // No range set.
    CClassDefinition();
    // Ranges 0, 1 and 3; range 2 stays unset.
    CClassDefinition(Range length, Range width, Range area);
    // All four ranges in order.
    CClassDefinition(Range r0, Range r1, Range r2, Range r3);
    virtual ~CClassDefinition() = default;

    // True when min <= v <= max for range i (false for an unset range or a bad index).
    bool Holds(int i, double v) const;

    // The dump text of a class definition: a line break.
    void Dump(std::string& dc) const;

    Range m_range[RANGE_COUNT];
};

// The three class definitions of the program. Only the first, the shape
// filter, is read (by CImgProcess::AnalyzeShapes).
extern const CClassDefinition g_classDef1;
extern const CClassDefinition g_classDef2;
extern const CClassDefinition g_classDef3;
