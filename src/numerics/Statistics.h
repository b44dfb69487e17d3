// Summary statistics over plain arrays. The no-data forms skip every entry
// that equals the no-data value exactly (the usual one is -4096.0); all sums
// are accumulated in double.
#pragma once

#include <cstdint>

// The system's usual no-data value.
inline constexpr double kNoDataValue = -4096.0;

// Smallest entry different from noData; 0.0 when n < 1, 1.7e308 (floats:
// 3.4e38) when every entry is no-data.
double MinValue(const double* a, int n, double noData);
float MinValueFloat(const float* a, int n, float noData);

// Largest entry different from noData; 0.0 when n < 1, noData when every
// entry is no-data.
double MaxValue(const double* a, int n, double noData);
float MaxValueFloat(const float* a, int n, float noData);

// Mean of the entries different from noData; 0.0 when there are none.
double MeanValue(const double* a, int n, double noData);
double MeanValueFloat(const float* a, int n, float noData);

// Sample standard deviation of the k entries different from noData around
// the caller's mean: sqrt((sum v^2 - k mean^2) / (k - 1)); 0.0 when k < 2.
double StdDevValue(const double* a, double mean, int n, double noData);
double StdDevValueFloat(const float* a, double mean, int n, float noData);

// sqrt(sum v^2 / k) over the k entries different from noData; 0.0 when k is 0.
double RmsValue(const double* a, int n, double noData);
double RmsValueFloat(const float* a, int n, float noData);

// Minimum and maximum of all n entries; -1 for a null or empty array
// (outputs untouched), else 1.
int MinMax(int n, const double* a, double* min, double* max);
int MinMaxBytes(int n, const std::uint8_t* a, double* min, double* max);

// Mean and sample standard deviation of all n entries; 1. With one value the
// deviation is 0; with none (or a null array) both are 0 and the result is 0.
int MeanStd(int n, const double* a, double* mean, double* std);
int MeanStdBytes(int n, const std::uint8_t* a, double* mean, double* std);

// ln N - (sum c ln c) / N over the bins with c != 0, in nats; 0 for N < 1.
double Entropy(int N, int nBins, const int* counts);
