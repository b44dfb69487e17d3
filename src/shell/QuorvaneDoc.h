// The TIN document: one TIN, read from a ".tin" file when the document is
// opened and written to one (with its vertices as a points file beside it)
// when it is saved; a new document holds an empty TIN.
#pragma once

#include "tin/TIN.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace qv {

class CQuorvaneDoc {
public:
    CQuorvaneDoc();
    ~CQuorvaneDoc();
    CQuorvaneDoc(const CQuorvaneDoc&) = delete;
    CQuorvaneDoc& operator=(const CQuorvaneDoc&) = delete;

    // File/New: an empty TIN.
    bool OnNewDocument();
    // File/Open and the command line: reads a ".tin" file. Reports a failure
    // (also a file without triangles) with its message box, puts pane 0 back
    // to its idle text and returns false; the TIN then stays empty.
    bool OnOpenDocument(const std::string& strPath);
    // File/Save and File/Save As: writes the TIN to the path and all its
    // vertices to the path up to the last '.' of its file name plus
    // "_filted.pts". An existing file is replaced only by a whole new one.
    // The modified flag is cleared once the TIN is written; a failure is
    // reported ("Write file " + path + " error!") and returns false.
    bool OnSaveDocument(const std::string& strPath);

    // Compares the TIN with the points of a points file inside an extent
    // asked in the extent dialog (offered from the TIN's extent): the height
    // difference dz = TIN height - z of every point the TIN covers goes to
    // the log (GetCompareLogPath: record index, x, y, z, dz), then a summary
    // line (n, min, max, mean, standard deviation, RMS of dz), the elapsed
    // time and "mean: %f stddev: %f RMS: %f". A point whose z is kNoHeight
    // has no height and is not compared; pane 0 says how many were not. An
    // extent that holds no point on the TIN (one the header's extent misses
    // among them) is refused at OK. 0 done; -1 the points file cannot be
    // opened or read (its count must fit its size); -2 the dialog was
    // cancelled; -4 no memory; -5 no point was compared (said; no log
    // written).
    int CompareTinWithPoints(const std::string& strPtsPath);
    // The same for the points inside the regions of a mask file asked in a
    // file dialog (log lines x, y, dz; a point in two regions counts twice,
    // a point without a height not at all).
    // 0 done; -1 the points file cannot be read or the dialog was cancelled;
    // -2 the mask holds no region; -3 no point lies in the regions; -4 no
    // memory; -5 no point in the regions lies on the TIN (said; no log).
    int CompareTinWithPointsInMask(const std::string& strPtsPath);
    // The comparison log: the document's path up to the last '.' of its file
    // name plus ".log" (".log" in the current folder without a path).
    std::string GetCompareLogPath() const;

    // The document's TIN (empty, no triangles, for a new document).
    CTin* GetTin() { return m_pTin.get(); }
    const CTin* GetTin() const { return m_pTin.get(); }
    // Triangles of the document's TIN (0 for an empty document).
    int GetTriangleCount() const { return m_pTin->GetTriangleCount(); }

    const std::string& GetPathName() const { return m_strPathName; }
    // Sets the path and makes the title the path's file name.
    void SetPathName(const std::string& strPath);
    const std::string& GetTitle() const { return m_strTitle; }
    void SetTitle(const std::string& strTitle) { m_strTitle = strTitle; }
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool bModified = true) { m_bModified = bModified; }

private:
    void DeleteContents();
    // The TIN's height at (x, y): the corner's z on a vertex, the triangle's
    // plane inside it; false outside the TIN, between its triangles, or where
    // no finite height can be had.
    bool TinHeightAt(double x, double y, double* pZ) const;
    // Whether one of the nRecords records of a points file (read from its
    // first record on) lies in the rectangle, on the TIN, with a height (z
    // not kNoHeight) and a finite difference of heights: a point the
    // comparison compares. *pNoHeight is set when a record without a height
    // lies in the rectangle.
    bool ComparesAPoint(std::FILE* fp, std::size_t nRecords, double xStart, double yStart, double xEnd,
                        double yEnd, bool* pNoHeight = nullptr) const;

    std::unique_ptr<CTin> m_pTin; // never null
    std::string m_strPathName;
    std::string m_strTitle;
    bool m_bModified = false;
};

} // namespace qv
