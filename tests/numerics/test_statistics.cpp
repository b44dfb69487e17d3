/*
 * Tests the statistics that skip kNoDataValue entries, for double and float arrays. It checks min,
 * max, mean, RMS and standard deviation, including the sentinel results when an array holds only
 * no-data entries or nothing. It also tests the whole-array MinMax, MeanStd and Entropy helpers on
 * their return codes and on degenerate inputs.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/Statistics.h"

namespace {

constexpr double ND = kNoDataValue;

// Expected results for one input array, shared by the double and float checks.
struct NoDataCase {
    const char* name;
    std::vector<double> v;
    double min, max, mean, rms;
};

} // namespace

TEST(NoDataStatistics, WorkedExamples)
{
    // Values below no-data still count, so only entries equal to ND are skipped. The RMS is the
    // root of the mean square: (25 + 49) / 2 = 37. An all-no-data array yields min 1.7e308 and max
    // ND, while an empty array yields 0 everywhere.
    const NoDataCase cases[] = {
        {"first entry counts", {5, 7, ND}, 5, 7, 6, std::sqrt(37.0)},
        {"all below no-data", {ND, -5000, -6000}, -6000, -5000, -5500, std::sqrt((25e6 + 36e6) / 2)},
        {"all no-data", {ND, ND}, 1.7e308, ND, 0.0, 0.0},
        {"empty", {}, 0.0, 0.0, 0.0, 0.0},
    };
    for (const NoDataCase& c : cases) {
        const int n = static_cast<int>(c.v.size());
        EXPECT_EQ(MinValue(c.v.data(), n, ND), c.min) << c.name;
        EXPECT_EQ(MaxValue(c.v.data(), n, ND), c.max) << c.name;
        EXPECT_DOUBLE_EQ(MeanValue(c.v.data(), n, ND), c.mean) << c.name;
        EXPECT_DOUBLE_EQ(RmsValue(c.v.data(), n, ND), c.rms) << c.name;

        std::vector<float> f(c.v.begin(), c.v.end());
        // The float variant's all-no-data minimum is 3.4e38f instead of 1.7e308.
        const float expMinF = c.min == 1.7e308 ? 3.4e38f : static_cast<float>(c.min);
        EXPECT_EQ(MinValueFloat(f.data(), n, static_cast<float>(ND)), expMinF) << c.name;
        EXPECT_EQ(MaxValueFloat(f.data(), n, static_cast<float>(ND)), static_cast<float>(c.max)) << c.name;
        EXPECT_DOUBLE_EQ(MeanValueFloat(f.data(), n, static_cast<float>(ND)), c.mean) << c.name;
    }
}

TEST(NoDataStatistics, StdDevUsesCallersMeanAndNeedsTwoValues)
{
    const double one[] = {ND, 3.0, ND};
    // One valid value gives 0 rather than dividing by n − 1 = 0.
    EXPECT_EQ(StdDevValue(one, 3.0, 3, ND), 0.0);
    const double v[] = {1, ND, 2, 3, 4};
    // Deviations of 1..4 from 2.5 square to 2.25 + 0.25 + 0.25 + 2.25 = 5, which is divided by n −
    // 1 = 3.
    EXPECT_NEAR(StdDevValue(v, 2.5, 5, ND), std::sqrt(5.0 / 3.0), 1e-12);
    // The mean is the caller's, not recomputed.
    EXPECT_NEAR(StdDevValue(v, 0.0, 5, ND), std::sqrt(30.0 / 3.0), 1e-12);
    const float vf[] = {1, -4096.0f, 2, 3, 4};
    EXPECT_NEAR(StdDevValueFloat(vf, 2.5, 5, -4096.0f), std::sqrt(5.0 / 3.0), 1e-12);
    // RMS divides by the count of valid values: (1 + 4 + 9 + 16) / 4.
    EXPECT_NEAR(RmsValueFloat(vf, 5, -4096.0f), std::sqrt(30.0 / 4.0), 1e-12);
}

TEST(WholeArrayStatistics, MinMaxMeanStdEntropy)
{
    const double a[] = {3, 1, 2};
    double lo = 0, hi = 0;
    EXPECT_EQ(MinMax(3, a, &lo, &hi), 1);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
    // A null array returns −1.
    EXPECT_EQ(MinMax(3, nullptr, &lo, &hi), -1);
    const std::uint8_t b[] = {9, 200, 0, 7};
    EXPECT_EQ(MinMaxBytes(4, b, &lo, &hi), 1);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 200);

    const double four[] = {1, 2, 3, 4};
    double mean = 0, sd = 0;
    // The sample deviation of 1..4 is √(5/3) ≈ 1.29099.
    EXPECT_EQ(MeanStd(4, four, &mean, &sd), 1);
    EXPECT_DOUBLE_EQ(mean, 2.5);
    EXPECT_NEAR(sd, 1.29099444873580, 1e-12);
    const std::uint8_t fourB[] = {1, 2, 3, 4};
    EXPECT_EQ(MeanStdBytes(4, fourB, &mean, &sd), 1);
    EXPECT_NEAR(sd, std::sqrt(5.0 / 3.0), 1e-12);

    const int two[] = {2, 2};
    // Two equal bins give −2·0.5·ln 0.5 = ln 2, which shows the natural log.
    EXPECT_NEAR(Entropy(4, 2, two), std::log(2.0), 1e-12);
    const int full[] = {0, 9, 0};
    EXPECT_EQ(Entropy(9, 3, full), 0.0);
}

// Fewer than two values, empty histograms and rounding residues give defined
// values, never NaN or a division by zero.
TEST(WholeArrayStatistics, DegenerateInputsGiveDefinedValues)
{
    const double one[] = {4.5};
    double mean = -1, sd = -1;
    // One value gives sd 0. With n = 0 the call returns 0 and both outputs are set to 0.
    EXPECT_EQ(MeanStd(1, one, &mean, &sd), 1);
    EXPECT_EQ(mean, 4.5);
    EXPECT_EQ(sd, 0.0);
    EXPECT_EQ(MeanStd(0, one, &mean, &sd), 0);
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(sd, 0.0);

    const int none[] = {0, 0};
    EXPECT_EQ(Entropy(0, 2, none), 0.0);

    // Constant arrays whose one-pass variance can come out a hair below 0.
    for (double c : {0.1, 1e8 + 0.1, 123456.789, 1.0 / 3.0, 2.2e-5}) {
        // 37 copies of one value must give a deviation that is non-negative and not NaN.
        std::vector<double> v(37, c);
        EXPECT_EQ(MeanStd(37, v.data(), &mean, &sd), 1);
        EXPECT_FALSE(std::isnan(sd)) << c;
        EXPECT_GE(sd, 0.0) << c;
        const double s = StdDevValue(v.data(), mean, 37, ND);
        EXPECT_FALSE(std::isnan(s)) << c;
        EXPECT_LT(s, 1e-6 * std::fabs(c) + 1e-12);
    }
}
