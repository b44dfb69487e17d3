// CClassification: ISODATA clustering of the grey values of a byte image.
//
// The clustering works on the 256-bin grey-value histogram, not on the
// pixels: the histogram's peaks seed the class means, every grey value joins
// the class of the nearest mean (class k covers one interval of consecutive
// grey values, the intervals in increasing order and together covering
// 0 .. 255), and the means are recomputed until the classes settle. The
// result is a one-band label image whose pixels hold the class number (1 ..
// m_nClasses) of their grey value in band 0 of the source, or 255 for a grey
// value no class took.
//
// Counts, class sums and relabelled counts are 64-bit: a single grey level
// over a 4,000 x 4,000 image already overflows 32 bits in c[g] x g.
#pragma once

#include "erdasimg/ErdasImage.h"

#include <cstdint>
#include <string>
#include <vector>

class CClassification {
public:
    // Result codes beyond success (1).
    enum { CLS_ERR_NO_SOURCE = -1, CLS_ERR_PIXEL_TYPE = -2, CLS_ERR_MEMORY = -3 };

    // Empty label image, no tables, no classes, 20 passes at most, stop
    // fraction 0.05, peaks above 1 pixel.
    CClassification();
    // The same and, for a non-null source, Init(src).
    explicit CClassification(CErdasImage* pSource);
    virtual ~CClassification() = default;

    CClassification(const CClassification&) = delete;
    CClassification& operator=(const CClassification&) = delete;

    // Keeps the source (not owned) and its header; per band a histogram of
    // 256 zeros and a label table of 256 entries -1. 1; -1 for a null source.
    int Init(CErdasImage* pSource);
    // Adds every pixel of every band to its band's histogram. 1; -1 without
    // a source; -2 for a source that is not one byte per pixel (nothing
    // added). A source without pixel buffers adds nothing.
    int BuildHistogram();
    // Writes the peak grey values of the n counts into means, in increasing
    // order, and returns their number. A peak holds more than m_nMinPeak
    // pixels and strictly more than each neighbour (a plateau of equal counts
    // seeds nothing); the first and last grey value have one neighbour.
    int SeedPeaks(const std::int64_t* pHist, int n, double* pMeans) const;
    // One ISODATA pass over the grey values 0 .. m_nMaxGrey for k classes:
    // class j (1-based) takes the grey values above the previous class's
    // bound up to its own bound (int)((m[j-1] + m[j]) / 2 + 0.5), the last
    // class up to m_nMaxGrey; the bounds are formed from the means as they
    // were before the pass, clamped to 0 .. m_nMaxGrey and never below the
    // previous class's bound. Relabels the grey values and replaces each
    // mean by the mean grey value of its class; a class that takes no pixel
    // keeps its mean. Returns the fraction of pixels whose class changed
    // (relabelled pixels over the source's columns x rows, or over the
    // histogram's total without a source; 0 when there are none).
    double Iterate(const std::int64_t* pHist, double* pMeans, int* pLabels, int k);
    // The whole classification of band 0: "isoDataLog.txt" is created (or
    // emptied) in the working folder and left empty; the histogram is built;
    // at most 5 passes, fewer once a pass changes no label; the label image
    // is written. 1; -1 without a source; -2 for a source that is not one
    // byte per pixel (no log, no histogram, no labels); -3 when the label
    // image cannot be had.
    int Run();
    // Fills the label image from band 0 of the source; it is made (one band,
    // the source's header otherwise) when it holds no pixels or not the
    // source's size. 1; -1 without a source; -2 for a source that is not one
    // byte per pixel; -3 when the label image cannot be had.
    int WriteLabels();
    // The label image.
    CErdasImage* GetOutput() { return &m_output; }
    const CErdasImage* GetOutput() const { return &m_output; }
    // Appends, when a source and histograms exist, "\n", one line
    // "k\tmean\n" per class and one line "g\tcount\tlabel\n" per grey value
    // of band 0 (numbers in the dump form of the diagnostics).
    void Dump(std::string& dc) const;
    // The same text on the debug trace, while it is on.
    void DumpToTrace() const;
    // Rows 1 .. rows - 2 and columns 1 .. cols - 2 of the label image, in
    // row order and in place: a pixel becomes 0 when the 3 x 3 block
    // starting at it is uniform, else m_nMaxGrey. 1; -1 when the label image
    // holds no pixels.
    int MarkTexture();

    // The widest instruction set the label image may be written with: 0
    // plain code, 1 AVX2, 2 AVX-512 byte permutes (the default); a set the
    // processor lacks is never used. For tests of every road.
    static void LimitInstructionSet(int nLevel);

    // Fields in their documented order.
    LanHeader* m_pHeader = nullptr;       // header of the source
    CErdasImage* m_pSource = nullptr;     // the source, not owned
    CErdasImage m_output;                 // the label image
    std::vector<std::vector<std::int64_t>> m_ppHist;   // per band m_nMaxGrey + 1 counts
    int m_nMaxGrey = 255;
    int m_nClasses = 0;                   // classes found; 0 until Run seeds them
    std::vector<double> m_pMeans;         // m_nMaxGrey + 1 entries, the first m_nClasses used
    std::vector<std::vector<int>> m_ppLabel;   // per band the class of each grey value, -1 unassigned
    int m_nMaxIter = 20;                  // largest number of passes (5 during Run)
    double m_dStop = 0.05;                // a pass changing no more than this fraction ends the passes
    int m_nMinPeak = 1;                   // a seeding peak holds more pixels than this
    int m_nPasses = 0;                    // passes made by the last Run

private:
    bool SourceIsBytes() const;
};
