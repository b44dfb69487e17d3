#include "photogrammetry/OrientationFile.h"

#include "platform/CLocale.h"

#include <cmath>

namespace {

constexpr int kMaxWord = 511;

bool IsBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space; the first other character is left in the stream.
// False at the end of the stream.
bool SkipBlanks(std::FILE* fp)
{
    int c;
    while ((c = std::getc(fp)) != EOF) {
        if (!IsBlank(c)) {
            std::ungetc(c, fp);
            return true;
        }
    }
    return false;
}

// Reads the next blank-separated word and parses it whole as a finite
// number. False at the end of the stream, for a word longer than kMaxWord
// characters, or for a word that is not such a number.
bool ReadNumber(std::FILE* fp, double* value)
{
    if (!SkipBlanks(fp))
        return false;
    char word[kMaxWord + 1];
    int n = 0;
    int c;
    while ((c = std::getc(fp)) != EOF && !IsBlank(c)) {
        if (n == kMaxWord)
            return false;
        word[n++] = static_cast<char>(c);
    }
    word[n] = '\0';
    double v = 0.0;
    const char* end = nullptr;
    if (!qv::ParseDoubleC(word, v, &end) || *end != '\0' || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

} // namespace

int ParseOrientationFile(std::FILE* fp, COrientationValues* out)
{
    if (fp == nullptr || out == nullptr)
        return ORN_ERR_OPEN;

    // Line 1, whatever it holds, up to its line end.
    int c;
    while ((c = std::getc(fp)) != EOF && c != '\n') {
    }
    if (c == EOF)
        return ORN_ERR_FORMAT;

    COrientationValues v;
    double* const fields[] = {&v.dFocal,
                              &v.dXs, &v.dYs, &v.dZs,
                              &v.dOmegaDeg, &v.dPhiDeg, &v.dKappaDeg,
                              &v.dLine5[0], &v.dLine5[1], &v.dLine5[2],
                              &v.a[0], &v.a[1], &v.a[2],
                              &v.b[0], &v.b[1], &v.b[2],
                              &v.dX0, &v.dY0};
    for (double* f : fields)
        if (!ReadNumber(fp, f))
            return ORN_ERR_FORMAT;

    if (SkipBlanks(fp)) {
        if (!ReadNumber(fp, &v.dGroundPixelX) || !ReadNumber(fp, &v.dGroundPixelY))
            return ORN_ERR_FORMAT;
        v.bHasGroundPixel = true;
    }
    *out = v;
    return ORN_OK;
}

std::string FormatOrientationFile(const COrientationValues& v, const std::string& strImagePath,
                                  const std::string& strLabel)
{
    std::string s = "ORIENTATION " + strImagePath + " " + strLabel + "\n";
    s += qv::FormatC("\t%f\n", v.dFocal);
    s += qv::FormatC("\t%lf\t%lf\t%lf\n", v.dXs, v.dYs, v.dZs);
    s += qv::FormatC("\t%lf\t%lf\t%lf\n", v.dOmegaDeg, v.dPhiDeg, v.dKappaDeg);
    s += qv::FormatC("\t%lf\t%lf\t%lf\n", v.dLine5[0], v.dLine5[1], v.dLine5[2]);
    s += qv::FormatC("\t%lf\t%lf\t%lf\n", v.a[0], v.a[1], v.a[2]);
    s += qv::FormatC("\t%lf\t%lf\t%lf\n", v.b[0], v.b[1], v.b[2]);
    s += qv::FormatC("%lf %lf\n", v.dX0, v.dY0);
    s += qv::FormatC("%lf %lf\n", v.dGroundPixelX, v.dGroundPixelY);
    return s;
}
