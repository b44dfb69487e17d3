// The calibration plate: ten nested square frames of scale ticks around its
// centre. CPlateDetector holds the nominal plate position of every tick,
// side by side and frame by frame, the tick positions detected in a scanned
// image of the plate, the plate-to-image control points of the scan and the
// six-parameter affine transform fitted to them, which predicts where each
// tick lies in the image.
//
// Plate positions (x, y) are in plate units (those of the tick spacings),
// y up; image positions are (column, row).
#pragma once

#include "numerics/Points.h"

#include <array>
#include <string>
#include <vector>

// One side of one frame.
struct CPlateSideTicks {
    int m_nTicks = 0;               // number of ticks on the side
    double m_dMarkWidth = 0.0;      // width of a tick
    double m_dMarkLength = 0.0;     // length of a tick (1.0 on every side)
    double m_dTickSpacing = 0.0;    // distance between neighbouring ticks
    double m_dLineWidth = 0.0;      // width of the tick line (equal to the mark width)
    std::vector<CPoint2D> m_vNominal;    // plate positions of the ticks, in order
    std::vector<CPoint2D> m_vDetected;   // image positions found for them, in the same order
};

// Sides of a frame.
enum EPlateSide : int { PLATE_TOP = 0, PLATE_BOTTOM = 1, PLATE_LEFT = 2, PLATE_RIGHT = 3 };

class CPlateDetector {
public:
    static constexpr int kLevels = 10;
    static constexpr int kSides = 4;
    static constexpr int kMaxControl = 40;
    static constexpr int kMinControl = 3;

    CPlateDetector();
    virtual ~CPlateDetector();

    // Fills every side of every frame with its ticks; 0.
    int InitPlateLayout();

    // Reads the plate control point file: a first line "<count> <frame>"
    // (count 4 and frame 9 when the line holds fewer numbers), then one line
    // a pair "plate x, plate y, image column, image row" (blank lines
    // skipped), and fits the affine transform to the pairs. 1; -1 when the
    // file cannot be opened, the count is not 3 to 40, the frame not 0 to 9,
    // a pair's line does not hold exactly four numbers, the file ends early,
    // or the points do not determine the transform. On -1 the detector is
    // left as it was.
    int ReadControlPoints(const std::string& strPath);

    // Refits the affine transform from the first and last ticks of the
    // sides of the frame used (sides 3, 2, 1, 0 in turn, first tick then
    // last), which become the first eight control pairs; the first
    // control-count pairs give the fit. 1; -1 (nothing changed) when a side
    // of that frame has no ticks or fewer detections than ticks, or the fit
    // fails.
    int FitAffineFromTicks();

    // The tick report: for every frame and side with detections,
    // "Level: %d Side: %d #Ticks: %d", "Nominal (x,y),  Detected(col, row),
    // AffineTrans", one line per detected tick (nominal x, y, detected
    // column, row, and the nominal tick through the affine transform), then
    // an empty line. An existing file is replaced only by a whole report.
    // 1, or -1 when it cannot be written.
    int WriteTickReport(const std::string& strPath) const;

    // The nominal tick at the cursor (current frame, side and tick), or at
    // the given indexes, through the affine transform. 1; -1 (out
    // untouched) for indexes outside the lists.
    int TickToImage(CPoint2D* pOut) const;
    int TickToImage(int nFrame, int nSide, int nTick, CPoint2D* pOut) const;

    // Members in their documented order.
    int m_nLevels = kLevels;
    int m_nSides = kSides;
    std::vector<std::array<CPlateSideTicks, kSides>> m_vFrames;   // one entry per frame
    double m_dAffine[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};   // column = a0 x + a1 y + a2, row = a3 x + a4 y + a5
    int m_nCurFrame = 0;
    int m_nCurSide = 0;
    int m_nCurTick = 0;
    CPoint2D m_ptPlate[kMaxControl];
    CPoint2D m_ptImage[kMaxControl];
    int m_nFrameUsed = 9;
    int m_nControl = 0;
};
