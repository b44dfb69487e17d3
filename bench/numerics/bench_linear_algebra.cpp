// LU solve and Gauss-Jordan inversion at the sizes the bundle adjustment and
// the surface tiles reach, each beside a plain textbook loop of the same
// method on the same row-pointer matrices.
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "numerics/Matrix.h"
#include "PlainGaussJordan.h"

namespace {

// A well-conditioned random system (dominant diagonal).
double** MakeSystem(int n, std::vector<double>& b)
{
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    double** a = AllocMatrix(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i][j] = u(rng) + (i == j ? n : 0.0);
    b.resize(n);
    for (double& v : b)
        v = u(rng);
    return a;
}

void CopyMatrix(double** src, double** dst, int n)
{
    for (int i = 0; i < n; ++i)
        std::copy(src[i], src[i] + n, dst[i]);
}

// Textbook Crout decomposition with implicit pivoting and its substitution.
int ReferenceLU(double** a, int n, int* indx, double* b)
{
    std::vector<double> vv(n);
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        for (int j = 0; j < n; ++j)
            big = std::max(big, std::fabs(a[i][j]));
        if (big == 0.0)
            return -1;
        vv[i] = 1.0 / big;
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            double sum = a[i][j];
            for (int k = 0; k < i; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        double big = 0.0;
        int imax = j;
        for (int i = j; i < n; ++i) {
            double sum = a[i][j];
            for (int k = 0; k < j; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            const double dum = vv[i] * std::fabs(sum);
            if (dum >= big) {
                big = dum;
                imax = i;
            }
        }
        if (j != imax) {
            for (int k = 0; k < n; ++k)
                std::swap(a[imax][k], a[j][k]);
            vv[imax] = vv[j];
        }
        indx[j] = imax;
        if (a[j][j] == 0.0)
            a[j][j] = 1e-20;
        for (int i = j + 1; i < n; ++i)
            a[i][j] /= a[j][j];
    }
    int ii = -1;
    for (int i = 0; i < n; ++i) {
        const int ip = indx[i];
        double sum = b[ip];
        b[ip] = b[i];
        if (ii >= 0)
            for (int j = ii; j < i; ++j)
                sum -= a[i][j] * b[j];
        else if (sum != 0.0)
            ii = i;
        b[i] = sum;
    }
    for (int i = n - 1; i >= 0; --i) {
        double sum = b[i];
        for (int j = i + 1; j < n; ++j)
            sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
    return 1;
}


template <typename Solve>
void RunSolve(benchmark::State& state, Solve solve)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<double> b0;
    double** a0 = MakeSystem(n, b0);
    double** a = AllocMatrix(n, n);
    std::vector<double> b(n);
    std::vector<int> indx(n);
    for (auto _ : state) {
        state.PauseTiming();
        CopyMatrix(a0, a, n);
        b = b0;
        state.ResumeTiming();
        benchmark::DoNotOptimize(solve(a, n, indx.data(), b.data()));
        benchmark::ClobberMemory();
    }
    state.counters["n"] = n;
    FreeMatrix(a);
    FreeMatrix(a0);
}

void BM_SolveLU(benchmark::State& state)
{
    RunSolve(state, [](double** a, int n, int*, double* b) { return SolveLU(a, n, b); });
}

void BM_SolveLU_Reference(benchmark::State& state)
{
    RunSolve(state, [](double** a, int n, int* indx, double* b) { return ReferenceLU(a, n, indx, b); });
}

void BM_GaussJordanInverse(benchmark::State& state)
{
    RunSolve(state, [](double** a, int n, int*, double*) { return GaussJordan(a, n, nullptr, 0); });
}

void BM_GaussJordanInverse_Reference(benchmark::State& state)
{
    RunSolve(state, [](double** a, int n, int*, double*) { return PlainGaussJordan(a, n); });
}

} // namespace

BENCHMARK(BM_SolveLU)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SolveLU_Reference)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaussJordanInverse)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaussJordanInverse_Reference)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
