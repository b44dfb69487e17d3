// Plane transformations estimated between two point sets or along a list of
// match pairs: least-squares affine, similarity and linear fits; a RANSAC
// estimate of an affine from match pairs with a minimum support derived from
// the binomial law; and the "invariant" search that tries point pairs of two
// unmatched sets as similarity correspondences and keeps the transformation
// under which most points agree.
//
// Coefficients:
//   affine      a[6]: x' = a0 x + a1 y + a2, y' = a3 x + a4 y + a5 (AffineApply)
//   similarity  s[4] = {a, b, tx, ty}: x' = a x - b y + tx, y' = b x + a y + ty,
//               scale^2 = a^2 + b^2
//   linear      c[3]: x' = c0 + c1 x + c2 y (one output coordinate)
//
// Every fit is the least-squares solution of its design rows; it returns -1
// and leaves its coefficients untouched when there are too few points or
// when the points do not determine the solution (an affine or linear fit on
// collinear or coincident points, a similarity on coincident points).
//
// The random draws use the program's generator (qv::Rand), unseeded here.
#pragma once

#include "numerics/DoubleMatrix.h"
#include "numerics/MatchPair.h"

#include <string>
#include <vector>

class CTinPoints;

// RANSAC gives up after this many trials, whatever its stop rule asks: the
// first support sets the inlier ratio from a handful of pairs, and with few
// inliers the rule would otherwise ask for some 10^11 trials.
inline constexpr int kRansacMaxTrials = 100000;
// The invariant fits' default band for 1 / (a^2 + b^2): the second set's
// point pairs between about 0.816 and 1.0 times as long as the first's.
inline constexpr double kInvariantMinScale = 1.0;
inline constexpr double kInvariantMaxScale = 1.5;
// The fixed-name files of the estimators, in the working folder.
inline constexpr const char* kRansacPointsFile = "RANSAC_Pt.txt";
inline constexpr const char* kInvariantFitLogFile = "InvariantFit_Log.txt";

// ---- least-squares fits -------------------------------------------------

// src and dst hold n (x, y) pairs. Rows [x y 1 0 0 0] = x', [0 0 0 x y 1] = y'.
// 0; -1 when n < 3 or the source points are collinear.
int FitAffinePoints(const double* src, const double* dst, int n, double a[6]);
// The same with src = left, dst = right of every pair.
int FitAffineMatches(const std::vector<CMatchPair>* matches, double a[6]);
// Rows [x -y 1 0] = x', [y x 0 1] = y'. 0; -1 when n < 2 or the source
// points coincide.
int FitSimilarityPoints(const double* src, const double* dst, int n, double s[4]);
int FitSimilarityMatches(const std::vector<CMatchPair>* matches, double s[4]);
// Rows [1 left.x left.y] = right.x. With resid (one value a pair):
// resid[i] = c0 + c1 left.x + c2 left.y - right.x and result 2; without: 1.
// -1 when there are fewer than 3 pairs or their left points are collinear.
int FitLinearMatches(const std::vector<CMatchPair>* matches, double c[3], double* resid);
// The same on centred coordinates: src and dst hold n (x, y) pairs, rows
// [1, x - centre.x, y - centre.y] = dst.x - dstOffset[0] (no offset when
// dstOffset is null). 2 with residuals, 1 without; 0 when n < 3; -1 when
// the source points are collinear.
int FitLinearCentred(const double* src, const double centre[2], const double* dst, const double* dstOffset, int n,
                     double c[3], double* resid);

// ---- RANSAC ---------------------------------------------------------------
// The model is a 2 x 3 CDoubleMatrix whose m_nSampleSize is the number of
// pairs drawn per trial (at least 3) and whose six values, row by row, are
// the affine a0 .. a5.

// Draws samples of s pairs while (1 - w^s)^k > p (w := w0, then the best
// support over the number of pairs), at most kRansacMaxTrials. A sample
// whose points are collinear is a trial without support. The inlier list
// becomes the pairs the best sample's fit brings within tol (squared
// distance < tol^2). When that support reaches RansacMinInliers(N, s, 0.1,
// p), the affine is fitted once more to all those inliers and they are
// written to pointsFile ("RANSAC_Pt.txt" in the working folder); the result
// is that fit's (0, or -1 when the inliers are collinear: the model then
// keeps the best sample's fit and nothing is written). Below that support the model
// holds the best sample's fit, nothing is written and the result is 0.
// -1 (model and list untouched) when there are fewer pairs than s, s < 3,
// or no sample could be fitted. A null pointsFile writes no file.
int RansacEstimate(const std::vector<CMatchPair>* matches, CDoubleMatrix* model, double w0, double p, double tol,
                   std::vector<int>* inliers, const char* pointsFile = kRansacPointsFile);
// The smallest support j from s + 1 upward whose chance of arising from
// pairs that agree with probability eps is below p: the tail P(j) + ... +
// P(N) with P(i) = C(N - s, i - s) eps^(i - s) (1 - eps)^(N - i + s);
// N + 1 when no tail is below p. -1 when N < 1, s < 1 or eps is not in [0, 1].
int RansacMinInliers(int N, int s, double eps, double p);
// ln(1) + ln(2) + ... + ln(n); 0 for n < 1.
double LogFactorial(int n);
// Appends s distinct indices of matches drawn at random (traced). 1; -1
// when there are fewer pairs than s.
int RandomSample(const std::vector<CMatchPair>* matches, int s, std::vector<int>* out);
// FitAffineMatches on the indexed pairs into the model's coefficients; its
// result, -1 when idx holds fewer than the model's sample size or an index
// outside the list.
int FitFromSample(const std::vector<CMatchPair>* matches, const std::vector<int>* idx, CDoubleMatrix* model);
// Appends the index of every pair whose left point, mapped by the model,
// lies at a squared distance below tol^2 from its right point; their number.
int CountInliers(const std::vector<CMatchPair>* matches, const CDoubleMatrix* model, double tol,
                 std::vector<int>* out);
// The indexed pairs as match-pair lines ("%d, %f, %f, %f, %f, %f": id, left
// row, left column, right row, right column, score); the file is replaced
// only when written whole. 1; -1 when it cannot be written.
int WriteRansacPoints(const std::string& path, const std::vector<CMatchPair>* matches, const std::vector<int>* idx);

// ---- invariant fits -------------------------------------------------------

// Maps every point of A with the 2 x 3 affine model and pairs it with the
// nearest live point of B in the index cell of the mapped position when
// their squared distance is below tol^2: appends {id = index in A, left = A's
// point, right = B's point, score -1.0}. B's grid index must be built; B's
// points may be paired more than once. The number appended.
int MatchByTransform(const CTinPoints* A, const CTinPoints* B, const CDoubleMatrix* model, double tol,
                     std::vector<CMatchPair>* out);
// Tries every similarity that maps two distinct points of A onto two
// distinct points of B (in the order A point, B point, second A point,
// second B point) whose 1 / (a^2 + b^2) lies in [minScale, maxScale], and
// pairs A with B under it (MatchByTransform with tol (a^2 + b^2)). The
// largest pair list goes to *out (replacing it) and s gets the least-squares
// similarity of those pairs; the search stops once a list holds more than
// trunc(0.9 x A's count) pairs. Writes "%d " with every A index of the outer
// loop to "InvariantFit_Log.txt" in the working folder. B's grid index must
// be built. The size of the kept list; 0 (out and s untouched) when none.
// fraction is not used.
int InvariantFit(const CTinPoints* A, const CTinPoints* B, double fraction, double tol, std::vector<CMatchPair>* out,
                 double s[4], double minScale = kInvariantMinScale, double maxScale = kInvariantMaxScale);
// The same over (A's count) x (B's count) random trials, each drawing two
// distinct points of each set, writing "%d " with the trial number to the
// log. 0 at once when a set has fewer than two points.
int InvariantFitRandom(const CTinPoints* A, const CTinPoints* B, double fraction, double tol,
                       std::vector<CMatchPair>* out, double s[4], double minScale = kInvariantMinScale,
                       double maxScale = kInvariantMaxScale);
