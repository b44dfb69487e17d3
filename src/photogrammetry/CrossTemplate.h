// Cross-shaped marks (fiducials and the ticks of a calibration plate): the
// synthetic template of a cross drawn with sub-pixel edge blending from its
// sizes in plate units, its rotation about the centre, the search of a
// photo's window range for the best correlation with it, and the sub-pixel
// refinement of a found centre from the grey-value profiles across its bars.
//
// Templates are one-band byte rasters whose header cell sizes give the plate
// units per pixel (XCELL = pixel size, YCELL = minus pixel size); the
// searches correlate with the template's stored sums (computed when its
// stored sum of squares is negative). Positions are (column, row) with pixel
// centres on integer positions, except where RefineMatch says otherwise.
#pragma once

#include "erdasimg/ErdasImage.h"
#include "numerics/Points.h"

struct CCrossTemplateParams {
    double m_dVBarWidth = 0.0;    // vertical bar width (x)
    double m_dVBarLength = 0.0;   // vertical bar length (y); also the template height
    double m_dHBarWidth = 0.0;    // horizontal bar width (y)
    double m_dHBarLength = 0.0;   // horizontal bar length (x); also the template width
    int m_nBackground = 215;      // grey value around the cross
    int m_nCross = 0;             // grey value of the cross

    CCrossTemplateParams() = default;
    CCrossTemplateParams(double dVBarWidth, double dVBarLength, double dHBarWidth, double dHBarLength, int nBackground,
                         int nCross)
        : m_dVBarWidth(dVBarWidth), m_dVBarLength(dVBarLength), m_dHBarWidth(dHBarWidth), m_dHBarLength(dHBarLength),
          m_nBackground(nBackground), m_nCross(nCross)
    {
    }
};

// Creates the template raster (zero-filled, bands kept separate):
// ICOLS = ceil(horizontal bar length / pixel) and IROWS = ceil(vertical bar
// length / pixel), each made odd by adding 1, XCELL = pixel, YCELL = -pixel.
// 0; -1 for a pixel size that is not a positive number, a bar length that is
// negative or not a number, or a template whose size cannot be allocated.
int CreateTemplateImage(const CCrossTemplateParams& params, double dPixel, CErdasImage* pTemplate);

// Draws the cross into band 0 of the template: background B, cross value C,
// each pixel taking trunc(B (1 - c) + C c) for the share c of it the cross
// covers. Both bars are centred; the vertical bar is blended at all its
// edges, the horizontal bar along its long edges only (its ends count as
// whole pixels). Bars longer than the template are clipped to it. 0; -1 for
// a template without byte pixels or without usable cell sizes.
int DrawCrossTemplate(const CCrossTemplateParams& params, CErdasImage* pTemplate);

// Makes pDst the source turned by angle radians about its centre: its size
// W' = trunc(|H s + W c|), H' = trunc(|H c + W s|) when c s >= 0 (with
// minus signs otherwise), each made odd; every band resampled bilinearly
// (outside pixels 215) so that pixel centres map to pixel centres; integer
// pixel types take the nearest value. 0; -1 for a source without pixels, an
// angle that is not a number or a size that cannot be represented; -2 when
// the destination cannot be allocated.
int RotateImageAboutCentre(const CErdasImage* pSrc, CErdasImage* pDst, double dAngle);

// Correlates the template with the window of band 0 centred on every
// position of the range (columns x0..x1, rows y0..y1 inclusive, rows outer)
// whose window lies inside the search raster; the first strictly best
// position goes to *pBest. The best correlation, 0.0 when none is above 0
// (*pBest then untouched). Traces "max: col, row, score".
double SearchMaxCorrelation(const CErdasImage* pSearch, CErdasImage* pTemplate, int x0, int y0, int x1, int y1,
                            CPoint2D* pBest);

// The same over the dark candidates of the range only: scanning it (rows
// outer, positions whose window leaves the raster skipped) with the darkest
// value so far d, a pixel darker than 0.7 d starts the candidate list anew,
// any other new darkest pixel and every pixel within 0.7 d .. 1.3 d joins
// it. The best correlation over the candidates, -1.0 when there are none.
double SearchDarkCandidatesCC(const CErdasImage* pSearch, CErdasImage* pTemplate, int x0, int y0, int x1, int y1,
                              CPoint2D* pBest);

// SearchMaxCorrelation counting only the template pixels that differ from
// nMask (the template's sums computed without them when not yet there).
double SearchMaxCorrelationMasked(const CErdasImage* pSearch, CErdasImage* pTemplate, int x0, int y0, int x1, int y1,
                                  CPoint2D* pBest, int nMask);

// Refines a mark centre from the mean grey profiles across its vertical
// bar (three columns around pos.x, over the bar's rows) and its horizontal
// bar (three rows around pos.y), params in pixels. The result counts pixel
// i as spanning [i, i + 1): a mark whose centre pixel is i moves to about
// i + 0.5, half a pixel more than the searches' integer centres. 0 with pos
// moved; -1 with pos unchanged when a correction exceeds one pixel or is
// not a number, when a profile has no rows or columns, a denominator is
// zero, or a pixel read leaves the raster.
int RefineMatch(const CErdasImage* pSearch, CPoint2D* pPos, const CCrossTemplateParams& params);
