// OpenCV's block matcher and semi-global matcher on a known-disparity pair,
// for reporting their results beside ours (tests only).
#pragma once

#include "KnownDisparityPair.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

namespace qvtest {

// The peer's disparity of every left pixel (NaN where it gives none); it
// reads the right image with the rows aligned. nFirst is the smallest
// disparity searched, nCount the number of them (rounded up to 16), nBlock
// the window side.
inline std::function<double(int, int)> PeerDisparity(const CKnownPair& p, bool bSemiGlobal, int nFirst, int nCount,
                                                     int nBlock)
{
    const cv::Mat L(p.rows(), p.cols(), CV_8U, const_cast<std::uint8_t*>(p.left.px.data()));
    cv::Mat R(p.rows(), p.cols(), CV_8U, cv::Scalar(0));
    for (int r = 0; r < p.rows(); ++r) {
        const int src = r - p.nRowShift;
        if (src >= 0 && src < p.rows())
            std::memcpy(R.ptr(r), p.right.px.data() + std::size_t(src) * std::size_t(p.cols()), std::size_t(p.cols()));
    }
    const int n16 = (nCount + 15) / 16 * 16;
    cv::Mat disp;
    cv::setNumThreads(1);
    if (bSemiGlobal) {
        auto m = cv::StereoSGBM::create(nFirst, n16, nBlock, 8 * nBlock * nBlock, 32 * nBlock * nBlock);
        m->compute(L, R, disp);
    } else {
        auto m = cv::StereoBM::create(n16, nBlock);
        m->setMinDisparity(nFirst);
        m->setUniquenessRatio(0);
        m->setTextureThreshold(0);
        m->setSpeckleWindowSize(0);
        m->compute(L, R, disp);
    }
    return [disp, nFirst](int r, int c) {
        const int v = disp.at<std::int16_t>(r, c);
        return v < nFirst * 16 ? std::nan("") : v / 16.0;
    };
}

// One report line per matcher, in the test's output.
inline void ReportScores(const std::string& what, const std::string& ours, const CDispScore& s, const CKnownPair& p,
                         const std::function<bool(int, int)>& evaluated, int nFirst, int nCount, int nBlock)
{
    std::cout << "[ report ] " << what << "\n";
    std::cout << "[ report ]   " << ours << ": " << s.Text() << "\n";
    for (const bool bSgbm : {false, true}) {
        const CDispScore peer = ScoreDisparity(p, evaluated, PeerDisparity(p, bSgbm, nFirst, nCount, nBlock));
        std::cout << "[ report ]   OpenCV " << (bSgbm ? "StereoSGBM" : "StereoBM") << ": " << peer.Text() << "\n";
    }
}

} // namespace qvtest
