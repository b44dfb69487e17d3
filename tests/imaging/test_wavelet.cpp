/*
 * Tests the CWavelet class: name lookup, the db1 to db3 filter taps, one-level Dwt/Idwt,
 * multi-level WaveDec/WaveRec, Smooth, and refusal of bad input. A wavelet must be set with
 * SetWavelet before any transform. The transforms hand back arrays that the caller frees with
 * delete[], which is the job of Arrays. Two tests write a Python script, and one also writes a
 * data file, into a scratch directory and run it through qvtest::RunPython, so that PyWavelets can
 * check our taps and outputs.
 */
#include "imaging/Wavelet.h"

#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using qv::CWavelet;

// Owns the arrays that the transforms hand back.
struct Arrays {
    // First output of a call: coefficients, or a reconstruction when the test reuses one holder.
    double* p = nullptr;
    // Second output, usually the inverse transform or the smoothed signal.
    double* q = nullptr;
    // Per-level coefficient lengths from WaveDec: levels + 1 entries.
    int* lc = nullptr;
    int n = 0;
    // delete[] on a pointer left null by a test does nothing, so unused members need no care.
    ~Arrays()
    {
        delete[] p;
        delete[] q;
        delete[] lc;
    }
};

// A fixed seed makes each signal repeatable, so a failure can be rerun with the same data; values
// cover 0 to 255 inclusive.
std::vector<std::uint8_t> RandomBytes(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(0, 255);
    std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
    for (auto& b : v)
        b = static_cast<std::uint8_t>(dist(gen));
    return v;
}

// Widens bytes to double so the byte and double entry points can be fed the same signal.
std::vector<double> ToDouble(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// %.17g prints enough digits for a double to read back exactly, so Python sees our taps bit for
// bit; commas make a Python list literal.
std::string JoinComma(const double* p, int n)
{
    std::string s;
    char buf[40];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%s%.17g", i ? ", " : "", p[i]);
        s += buf;
    }
    return s;
}

// Each value gets a leading space so the list can follow a tag word on one line; the script splits
// on whitespace and drops the tag.
std::string Join(const double* p, int n)
{
    std::string s;
    char buf[40];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, " %.17g", p[i]);
        s += buf;
    }
    return s;
}

TEST(Wavelet, NamesAndFilters)
{
    for (const char* name : {"db1", "db2", "db3"})
        EXPECT_EQ(CWavelet::IsKnownName(name), 1) << name;
    // Matching is exact and case sensitive: a trailing space or capital letters fail.
    for (const char* name : {"db4", "", "DB1", "db", "haar", "db1 "})
        EXPECT_EQ(CWavelet::IsKnownName(name), -1) << name;

    CWavelet w;
    EXPECT_EQ(w.m_nLength, 0);
    EXPECT_EQ(w.m_pLoD, nullptr);
    ASSERT_EQ(w.SetWavelet("db2"), 1);
    const double lod0 = w.m_pLoD[0];
    // A failed SetWavelet must leave the filter already set intact: length stays 4 and the first
    // tap is unchanged.
    for (const char* bad : {"db4", ""}) {
        EXPECT_EQ(w.SetWavelet(bad), -1);
        EXPECT_EQ(w.m_nLength, 4);
        EXPECT_EQ(w.m_pLoD[0], lod0);
    }
    // The derived filters of "db2".
    const double hid[] = {-0.48296291314469, 0.83651630373747, -0.22414386804186, -0.12940952255092};
    const double lor[] = {0.48296291314469, 0.83651630373747, 0.22414386804186, -0.12940952255092};
    const double hir[] = {-0.12940952255092, -0.22414386804186, 0.83651630373747, -0.48296291314469};
    // Exact equality holds because the expected values carry the same stored digits; hir is hid
    // reversed.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(w.m_pHiD[i], hid[i]);
        EXPECT_EQ(w.m_pLoR[i], lor[i]);
        EXPECT_EQ(w.m_pHiR[i], hir[i]);
    }
    // Orthogonality, up to the rounding of the stored taps: low-pass sums to
    // sqrt(2), unit energy, high-pass sums to zero.
    for (const char* name : {"db1", "db2", "db3"}) {
        ASSERT_EQ(w.SetWavelet(name), 1);
        double sLo = 0, sHi = 0, e = 0;
        for (int i = 0; i < w.m_nLength; ++i) {
            sLo += w.m_pLoD[i];
            sHi += w.m_pHiD[i];
            e += w.m_pLoD[i] * w.m_pLoD[i];
        }
        EXPECT_NEAR(sLo, std::sqrt(2.0), 1e-11) << name;
        EXPECT_NEAR(sHi, 0.0, 1e-11) << name;
        EXPECT_NEAR(e, 1.0, 1e-11) << name;
    }
    // FreeFilters returns the object to its empty state: zero length and null filter pointers.
    EXPECT_EQ(w.FreeFilters(), 1);
    EXPECT_EQ(w.m_nLength, 0);
    EXPECT_EQ(w.m_pHiR, nullptr);
}

TEST(Wavelet, FiltersEqualThePeersDaubechiesFilters)
{
    qvtest::Scratch dir;
    // The script compares our four filters with pywt's filter_bank, which is ordered dec_lo,
    // dec_hi, rec_lo, rec_hi, to 4e-12, allowing for the rounding of the stored taps.
    std::string script = "import pywt, sys\nbad = 0\n";
    CWavelet w;
    for (const char* name : {"db1", "db2", "db3"}) {
        ASSERT_EQ(w.SetWavelet(name), 1);
        script += "ours = [";
        for (const double* f : {w.m_pLoD, w.m_pHiD, w.m_pLoR, w.m_pHiR})
            script += "[" + JoinComma(f, w.m_nLength) + "], ";
        script += std::string("]\nfor a, b in zip(ours, pywt.Wavelet('") + name +
                  "').filter_bank):\n"
                  "    for u, v in zip(a, b):\n"
                  "        if abs(u - v) > 4e-12:\n"
                  "            bad += 1; print('" +
                  name + "', u, v)\n";
    }
    // The exit code reports any mismatch; the printed pairs appear in the failure message.
    script += "sys.exit(1 if bad else 0)\n";
    const auto r = qvtest::RunPython(dir, script);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(Wavelet, KnownValuesAndLengths)
{
    CWavelet w;
    ASSERT_EQ(w.SetWavelet("db1"), 1);
    const double x[] = {2, 4, 6, 8};
    Arrays a;
    ASSERT_EQ(w.Dwt(x, 4, &a.p, &a.n), 1);
    ASSERT_EQ(a.n, 4);
    const double r2 = std::sqrt(2.0);
    // db1 pairs samples: approximations (2+4)/sqrt2 and (6+8)/sqrt2 come first, then details
    // (2-4)/sqrt2 and (6-8)/sqrt2.
    const double expect[] = {6 / r2, 14 / r2, -2 / r2, -2 / r2};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a.p[i], expect[i], 1e-12) << i;

    // Output lengths of one level: n + L - 1 rounded down to even.
    struct LenCase {
        const char* name;
        int n, nOut;
    };
    const std::vector<double> sig(17, 1.0);
    // Examples: db1 on 17 gives 17 + 2 - 1 = 18; db3 on 16 gives 21, rounded down to 20; db3 on 1
    // gives 6.
    for (const LenCase c : {LenCase{"db1", 16, 16}, LenCase{"db1", 17, 18}, LenCase{"db2", 16, 18},
                            LenCase{"db2", 17, 20}, LenCase{"db3", 16, 20}, LenCase{"db3", 17, 22},
                            LenCase{"db3", 1, 6}, LenCase{"db1", 1, 2}}) {
        ASSERT_EQ(w.SetWavelet(c.name), 1);
        Arrays b;
        ASSERT_EQ(w.Dwt(sig.data(), c.n, &b.p, &b.n), 1);
        EXPECT_EQ(b.n, c.nOut) << c.name << " " << c.n;
        // Idwt returns an even length: an odd input of 17 comes back as 18.
        ASSERT_EQ(w.Idwt(b.p, b.n, &b.q, &b.n), 1);
        EXPECT_EQ(b.n, c.n + c.n % 2) << c.name << " " << c.n;
    }

    // Three levels of "db2" on 16 samples.
    ASSERT_EQ(w.SetWavelet("db2"), 1);
    const auto bytes = RandomBytes(16, 3);
    const auto sig16 = ToDouble(bytes);
    Arrays c;
    ASSERT_EQ(w.WaveDec(sig16.data(), 16, &c.p, &c.lc, 3), 1);
    // Lengths run coarse to fine: approximation 4, then details 4, 6 and 9. Each level halves n +
    // L - 1 rounded down to even: 16 gives 9, 9 gives 6, 6 gives 4. Their sum, 23, is the
    // coefficient count.
    EXPECT_EQ(std::vector<int>(c.lc, c.lc + 4), (std::vector<int>{4, 4, 6, 9}));
    // Each level rebuilds 2k - L + 2 values from k + k coefficients: 4 + 4 give 6, 6 + 6 give 10,
    // enough for the detail length 9, and 9 + 9 give 16.
    ASSERT_EQ(w.WaveRec(c.p, c.lc, &c.q, &c.n, 3), 1);
    ASSERT_EQ(c.n, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(c.q[i], sig16[static_cast<std::size_t>(i)], 1e-9);
}

// Constant signals: no detail at any level, and smoothing gives the constant.
TEST(Wavelet, ConstantSignalHasNoDetail)
{
    CWavelet w;
    for (const char* name : {"db1", "db2", "db3"}) {
        ASSERT_EQ(w.SetWavelet(name), 1);
        for (int n : {1, 7, 64}) {
            const std::vector<double> x(static_cast<std::size_t>(n), 200.0);
            const std::vector<std::uint8_t> xb(static_cast<std::size_t>(n), 200);
            Arrays a;
            ASSERT_EQ(w.WaveDec(x.data(), n, &a.p, &a.lc, 4), 1);
            // Covers every detail band, lc[1] to lc[4], after the approximation block. The
            // tolerance scales with the first approximation because that value grows with each
            // level.
            for (int i = a.lc[0]; i < a.lc[0] + a.lc[1] + a.lc[2] + a.lc[3] + a.lc[4]; ++i)
                EXPECT_NEAR(a.p[i], 0.0, 1e-11 * std::fabs(a.p[0])) << name << " n " << n << " at " << i;
            // a.q is still null, so Smooth allocates its own array.
            ASSERT_EQ(w.Smooth(xb.data(), n, &a.q, 4), 1);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(a.q[i], 200.0, 1e-8) << name << " n " << n << " at " << i;
        }
    }
}

// Reconstruction returns the signal: one level and several.
TEST(Wavelet, ReconstructionReturnsTheSignal)
{
    CWavelet w;
    struct Case {
        const char* name;
        double tol;
    };
    for (const Case c : {Case{"db1", 1e-9}, Case{"db2", 1e-9}, Case{"db3", 1e-8}}) {
        ASSERT_EQ(w.SetWavelet(c.name), 1);
        for (int n : {1, 2, 3, 5, 17, 1000}) {
            const auto bytes = RandomBytes(n, static_cast<unsigned>(n));
            const auto x = ToDouble(bytes);
            Arrays one;
            ASSERT_EQ(w.DwtU8(bytes.data(), n, &one.p, &one.n), 1);
            ASSERT_EQ(w.Idwt(one.p, one.n, &one.q, &one.n), 1);
            // Only the first n values are compared; an odd n gets one extra value.
            ASSERT_EQ(one.n, n + n % 2);
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(one.q[i], x[static_cast<std::size_t>(i)], c.tol) << c.name << " n " << n;
            // Up to six levels are asked even for n = 1, so WaveDec must accept more levels than
            // the signal can halve.
            for (int levels = 1; levels <= 6; ++levels) {
                Arrays m;
                ASSERT_EQ(w.WaveDecU8(bytes.data(), n, &m.p, &m.lc, levels), 1);
                ASSERT_EQ(w.WaveRec(m.p, m.lc, &m.q, &m.n, levels), 1);
                // A multi-level reconstruction may run past n; only the first n values must match.
                ASSERT_GE(m.n, n);
                for (int i = 0; i < n; ++i)
                    ASSERT_NEAR(m.q[i], x[static_cast<std::size_t>(i)], c.tol)
                        << c.name << " n " << n << " levels " << levels;
            }
        }
    }
}

// Every transform against the peer's with our stored taps as its filter bank,
// extension by the end samples ('constant'), on byte signals.
TEST(Wavelet, TransformsAgreeWithThePeer)
{
    qvtest::Scratch dir;
    // The file holds, per wavelet, a filters block of five lines; per signal, a block of three
    // lines; and per level count, a block of five lines. The script reads these in that order.
    const std::string cases = dir.File("cases.txt");
    FILE* f = std::fopen(cases.c_str(), "w");
    ASSERT_NE(f, nullptr);
    CWavelet w;
    for (const char* name : {"db1", "db2", "db3"}) {
        ASSERT_EQ(w.SetWavelet(name), 1);
        std::fprintf(f, "filters %s\n", name);
        std::fprintf(f, "lod%s\n", Join(w.m_pLoD, w.m_nLength).c_str());
        std::fprintf(f, "hid%s\n", Join(w.m_pHiD, w.m_nLength).c_str());
        std::fprintf(f, "lor%s\n", Join(w.m_pLoR, w.m_nLength).c_str());
        std::fprintf(f, "hir%s\n", Join(w.m_pHiR, w.m_nLength).c_str());
        for (int n : {1, 2, 3, 4, 5, 16, 17, 1000}) {
            // The seed mixes n with the filter length, so each wavelet sees different signals.
            const auto bytes = RandomBytes(n, static_cast<unsigned>(n * 7 + w.m_nLength));
            const auto x = ToDouble(bytes);
            Arrays one;
            ASSERT_EQ(w.Dwt(x.data(), n, &one.p, &one.n), 1);
            Arrays oneU8;
            ASSERT_EQ(w.DwtU8(bytes.data(), n, &oneU8.p, &oneU8.n), 1);
            ASSERT_EQ(oneU8.n, one.n);
            // The byte entry point must give bit-identical results to the double one on the
            // widened signal.
            for (int i = 0; i < one.n; ++i)
                ASSERT_EQ(oneU8.p[i], one.p[i]);
            // A separate length keeps one.n as the coefficient count for the dwt line written
            // below.
            int nRec = 0;
            ASSERT_EQ(w.Idwt(one.p, one.n, &one.q, &nRec), 1);
            std::fprintf(f, "signal %d%s\n", n, Join(x.data(), n).c_str());
            std::fprintf(f, "dwt%s\n", Join(one.p, one.n).c_str());
            std::fprintf(f, "idwt%s\n", Join(one.q, nRec).c_str());
            for (int levels = 1; levels <= 6; ++levels) {
                Arrays m;
                ASSERT_EQ(w.WaveDec(x.data(), n, &m.p, &m.lc, levels), 1);
                int nC = 0;
                // The coefficient array holds the sum of lc[0] to lc[levels] values.
                for (int k = 0; k <= levels; ++k)
                    nC += m.lc[k];
                ASSERT_EQ(w.WaveRec(m.p, m.lc, &m.q, &m.n, levels), 1);
                std::fprintf(f, "levels %d\n", levels);
                std::fprintf(f, "lc");
                for (int k = 0; k <= levels; ++k)
                    std::fprintf(f, " %d", m.lc[k]);
                std::fprintf(f, "\nwavedec%s\n", Join(m.p, nC).c_str());
                // Reconstruction of the peer's coefficients is compared there:
                // hand it our reconstruction of our own coefficients.
                std::fprintf(f, "waverec%s\n", Join(m.q, m.n).c_str());
                Arrays s;
                // s.p starts null, so Smooth allocates; it writes n values, all of which are
                // logged.
                ASSERT_EQ(w.Smooth(bytes.data(), n, &s.p, levels), 1);
                std::fprintf(f, "smooth%s\n", Join(s.p, n).c_str());
            }
        }
    }
    std::fclose(f);

    // Builds a custom pywt wavelet from our own taps, so only the transform logic is compared,
    // with mode 'constant'. Smooth is checked as waverec with zeroed details, cut to n. 3 wavelets
    // times 8 lengths times 7 blocks (one signal and six level counts) gives the 168 comparisons
    // it requires.
    const char* script = R"PY(
import sys, warnings
import numpy as np, pywt
warnings.simplefilter('ignore')
bad = []
def check(tag, ours, peer, ctx):
    ours = np.asarray(ours, float); peer = np.asarray(peer, float)
    if ours.shape != peer.shape:
        bad.append('%s %s: length %d, peer %d' % (ctx, tag, ours.size, peer.size)); return
    if ours.size and np.max(np.abs(ours - peer)) > 1e-11:
        bad.append('%s %s: differs by %g' % (ctx, tag, np.max(np.abs(ours - peer))))
lines = [l.split() for l in open(sys.argv[1])]
bank = {}
compared = 0
i = 0
while i < len(lines):
    t = lines[i]
    if t[0] == 'filters':
        name = t[1]
        fl = [[float(v) for v in lines[i + k][1:]] for k in range(1, 5)]
        wav = pywt.Wavelet('ours_' + name, filter_bank=fl)
        i += 5; continue
    if t[0] == 'signal':
        n = int(t[1]); x = np.array([float(v) for v in t[2:]])
        ctx = '%s n=%d' % (name, n)
        a, d = pywt.dwt(x, wav, mode='constant')
        check('dwt', [float(v) for v in lines[i + 1][1:]], np.concatenate([a, d]), ctx)
        check('idwt', [float(v) for v in lines[i + 2][1:]], pywt.idwt(a, d, wav, mode='constant'), ctx)
        i += 3; compared += 1; continue
    if t[0] == 'levels':
        lev = int(t[1]); c = ctx + ' levels=%d' % lev
        coeffs = pywt.wavedec(x, wav, mode='constant', level=lev)
        lc = [int(v) for v in lines[i + 1][1:]]
        if lc != [len(v) for v in coeffs]:
            bad.append('%s lengths %s, peer %s' % (c, lc, [len(v) for v in coeffs]))
        check('wavedec', [float(v) for v in lines[i + 2][1:]], np.concatenate(coeffs), c)
        check('waverec', [float(v) for v in lines[i + 3][1:]], pywt.waverec(coeffs, wav, mode='constant'), c)
        z = [coeffs[0]] + [np.zeros_like(v) for v in coeffs[1:]]
        check('smooth', [float(v) for v in lines[i + 4][1:]], pywt.waverec(z, wav, mode='constant')[:n], c)
        i += 5; compared += 1; continue
    raise SystemExit('bad line %r' % t[:3])
print('\n'.join(bad[:20]))
print('compared', compared)
sys.exit(1 if bad or compared != 3 * 8 * 7 else 0)
)PY";
    const auto r = qvtest::RunPython(dir, script, {cases});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// Transforms refuse what they cannot take and leave their outputs alone.
TEST(Wavelet, RefusesWhatItCannotTransform)
{
    const double x[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::uint8_t xb[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const int lcGood[] = {4, 4, 6, 9}; // three levels of db2 on 16 samples
    // Zeros sized to the 23 coefficients that lcGood describes.
    double c[23] = {};
    CWavelet none;
    CWavelet db2;
    ASSERT_EQ(db2.SetWavelet("db2"), 1);

    // Sentinels: out points at a local, lc is null and len is -7. A refused call that wrote, freed
    // or reassigned any of them fails the loop below.
    double keep = 42.0;
    double* out = &keep; // never deleted or replaced by a refused call
    int* lc = nullptr;
    int len = -7;
    struct Case {
        const char* what;
        const CWavelet* w;
        std::function<int(const CWavelet&)> call;
    };
    const int lcUnequal[] = {4, 5, 6, 9};
    const int lcTooLong[] = {4, 4, 7, 9};  // 7 > 2 * 4 - 4 + 2
    const int lcTooLong2[] = {4, 4, 6, 11}; // 11 > 2 * 6 - 2
    const int lcShort[] = {1, 1, 1, 1};     // db2 gives at least 2
    // Cases on none skip SetWavelet; the cases on db2 break one argument each.
    const std::vector<Case> cases = {
        {"Dwt without a wavelet", &none, [&](const CWavelet& w) { return w.Dwt(x, 8, &out, &len); }},
        {"DwtU8 without a wavelet", &none, [&](const CWavelet& w) { return w.DwtU8(xb, 8, &out, &len); }},
        {"Idwt without a wavelet", &none, [&](const CWavelet& w) { return w.Idwt(x, 8, &out, &len); }},
        {"WaveDec without a wavelet", &none, [&](const CWavelet& w) { return w.WaveDec(x, 8, &out, &lc, 2); }},
        {"WaveDecU8 without a wavelet", &none, [&](const CWavelet& w) { return w.WaveDecU8(xb, 8, &out, &lc, 2); }},
        {"WaveRec without a wavelet", &none, [&](const CWavelet& w) { return w.WaveRec(c, lcGood, &out, &len, 3); }},
        {"Smooth without a wavelet", &none, [&](const CWavelet& w) { return w.Smooth(xb, 8, &out, 2); }},
        {"Dwt n 0", &db2, [&](const CWavelet& w) { return w.Dwt(x, 0, &out, &len); }},
        {"DwtU8 n -1", &db2, [&](const CWavelet& w) { return w.DwtU8(xb, -1, &out, &len); }},
        {"WaveDec n 0", &db2, [&](const CWavelet& w) { return w.WaveDec(x, 0, &out, &lc, 1); }},
        {"WaveDec levels 0", &db2, [&](const CWavelet& w) { return w.WaveDec(x, 8, &out, &lc, 0); }},
        {"WaveDecU8 levels -2", &db2, [&](const CWavelet& w) { return w.WaveDecU8(xb, 8, &out, &lc, -2); }},
        {"Smooth n 0", &db2, [&](const CWavelet& w) { return w.Smooth(xb, 0, &out, 1); }},
        {"Smooth levels 0", &db2, [&](const CWavelet& w) { return w.Smooth(xb, 8, &out, 0); }},
        {"WaveRec levels 0", &db2, [&](const CWavelet& w) { return w.WaveRec(c, lcGood, &out, &len, 0); }},
        {"Idwt shorter than L - 1", &db2, [&](const CWavelet& w) { return w.Idwt(x, 2, &out, &len); }},
        {"WaveRec Lc[0] != Lc[1]", &db2, [&](const CWavelet& w) { return w.WaveRec(c, lcUnequal, &out, &len, 3); }},
        {"WaveRec level too long", &db2, [&](const CWavelet& w) { return w.WaveRec(c, lcTooLong, &out, &len, 3); }},
        {"WaveRec finest too long", &db2, [&](const CWavelet& w) { return w.WaveRec(c, lcTooLong2, &out, &len, 3); }},
        {"WaveRec lengths too short", &db2, [&](const CWavelet& w) { return w.WaveRec(c, lcShort, &out, &len, 3); }},
        {"Dwt without output", &db2, [&](const CWavelet& w) { return w.Dwt(x, 8, nullptr, &len); }},
        {"Dwt without signal", &db2, [&](const CWavelet& w) { return w.Dwt(nullptr, 8, &out, &len); }},
        {"WaveDec without length array", &db2, [&](const CWavelet& w) { return w.WaveDec(x, 8, &out, nullptr, 1); }},
    };
    for (const auto& cs : cases) {
        EXPECT_EQ(cs.call(*cs.w), -1) << cs.what;
        EXPECT_EQ(out, &keep) << cs.what;
        EXPECT_EQ(lc, nullptr) << cs.what;
        EXPECT_EQ(len, -7) << cs.what;
    }
    // The pointed-to value is unchanged, so nothing was written through out either.
    EXPECT_EQ(keep, 42.0);

    // Idwt of exactly L - 1 values is accepted: one output value.
    out = nullptr;
    // The smallest Idwt input accepted for db2 is 3 values, one fewer than the filter length.
    ASSERT_EQ(db2.Idwt(x, 3, &out, &len), 1);
    EXPECT_EQ(len, 1);
    delete[] out;
}

// An input passed as the output is read before the old array is freed.
TEST(Wavelet, InputMayBeTheOutput)
{
    CWavelet w;
    ASSERT_EQ(w.SetWavelet("db3"), 1);
    const auto bytes = RandomBytes(37, 11);
    const auto x = ToDouble(bytes);

    Arrays ref;
    ASSERT_EQ(w.Dwt(x.data(), 37, &ref.p, &ref.n), 1);
    double* p = new double[37];
    std::copy(x.begin(), x.end(), p);
    int n = 0;
    // p is both the signal and the output: it is replaced by the new coefficient array.
    ASSERT_EQ(w.Dwt(p, 37, &p, &n), 1);
    ASSERT_EQ(n, ref.n);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(p[i], ref.p[i]);
    ASSERT_EQ(w.Idwt(p, n, &p, &n), 1);
    // 37 samples with db3 give 21 + 21 coefficients; 2 * 21 - 6 + 2 = 38 values come back.
    ASSERT_EQ(n, 38);
    for (int i = 0; i < 37; ++i)
        ASSERT_NEAR(p[i], x[static_cast<std::size_t>(i)], 1e-8);
    delete[] p;

    Arrays dec;
    ASSERT_EQ(w.WaveDec(x.data(), 37, &dec.p, &dec.lc, 3), 1);
    p = new double[37];
    std::copy(x.begin(), x.end(), p);
    // dec.lc is already allocated, so it is filled in place rather than replaced.
    ASSERT_EQ(w.WaveDec(p, 37, &p, &dec.lc, 3), 1);
    int nC = 0;
    for (int k = 0; k <= 3; ++k)
        nC += dec.lc[k];
    for (int i = 0; i < nC; ++i)
        ASSERT_EQ(p[i], dec.p[i]);
    // The output length is not checked here; only the first 37 values must return the signal.
    ASSERT_EQ(w.WaveRec(p, dec.lc, &p, &n, 3), 1);
    for (int i = 0; i < 37; ++i)
        ASSERT_NEAR(p[i], x[static_cast<std::size_t>(i)], 1e-8);
    delete[] p;
}

// Smooth fills an array it is given and allocates one when given none; a
// length array given to WaveDec is filled, not replaced.
TEST(Wavelet, GivenArraysAreFilled)
{
    CWavelet w;
    ASSERT_EQ(w.SetWavelet("db2"), 1);
    const auto bytes = RandomBytes(50, 5);
    Arrays fresh;
    ASSERT_EQ(w.Smooth(bytes.data(), 50, &fresh.p, 3), 1);
    ASSERT_NE(fresh.p, nullptr);

    // The array has one spare slot holding -1, to show that Smooth writes exactly n values and no
    // more.
    std::vector<double> given(51, -1.0);
    double* p = given.data();
    ASSERT_EQ(w.Smooth(bytes.data(), 50, &p, 3), 1);
    EXPECT_EQ(p, given.data());
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(given[static_cast<std::size_t>(i)], fresh.p[i]);
    EXPECT_EQ(given[50], -1.0);

    std::vector<int> lc(4, 0);
    int* pLc = lc.data();
    Arrays c;
    ASSERT_EQ(w.WaveDecU8(bytes.data(), 50, &c.p, &pLc, 3), 1);
    EXPECT_EQ(pLc, lc.data());
    // With db2 on 50 samples: 50 + 3 = 53, cut to 52, gives 26; 26 gives 14; 14 gives 8, plus the
    // approximation of 8.
    EXPECT_EQ(lc, (std::vector<int>{8, 8, 14, 26}));
}

} // namespace
