// Reading a photo project with its ground point and camera files, and the
// project's small queries (see PhotoProject.h).

#include "photogrammetry/PhotoProject.h"

#include "geometry/DumpFormat.h"
#include "numerics/ReplaceFile.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "platform/RegularFile.h"
#include "platform/TextScan.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Deleter for CFilePtr, so the readers close the file they opened on every return path.
struct CFileCloser {
    void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using CFilePtr = std::unique_ptr<std::FILE, CFileCloser>;

// An empty path gives a null pointer without trying to open anything, which each reader reports as
// its open error.
CFilePtr OpenText(const std::string& strPath)
{
    return CFilePtr(strPath.empty() ? nullptr : qv::OpenRegularFile(strPath, "r"));
}

// Bytes in an open file; the largest value when that cannot be told.
std::int64_t FileSize(std::FILE* fp)
{
    // ReadProject uses this to bound the strip and photo counts before anything is sized from
    // them. INT64_MAX on failure means no bound is imposed. Rewinding leaves the stream at its
    // start for the reader.
    if (std::fseek(fp, 0, SEEK_END) != 0)
        return INT64_MAX;
    const long n = std::ftell(fp);
    std::rewind(fp);
    return n < 0 ? INT64_MAX : static_cast<std::int64_t>(n);
}

// Records of the project files, read the way scanf reads a format line by
// line: the first value of a record may follow blank lines, the others
// must stand on the same line (a line that ends before its values is a
// short line); what follows them is left for the next record.
class CRecordReader {
public:
    explicit CRecordReader(std::FILE* fp) : m_in(fp) {}

    // Starts a record.
    CRecordReader& Begin()
    {
        // Resetting both flags means a record's result reflects only its own items. Callers chain
        // Begin with the items and test Ok at the end.
        m_bFirst = true;
        m_bOk = true;
        return *this;
    }
    CRecordReader& Int(std::int32_t* p)
    {
        if (Next())
            m_bOk = m_in.Int(p);
        return *this;
    }
    CRecordReader& Double(double* p)
    {
        if (Next())
            m_bOk = m_in.Double(p);
        return *this;
    }
    // Reads n numbers in one record. After the first failure the remaining Double calls read
    // nothing.
    CRecordReader& Doubles(double* p, int n)
    {
        for (int k = 0; k < n; ++k)
            Double(p + k);
        return *this;
    }
    // A word of at most nMax characters.
    CRecordReader& Word(std::string* p, std::size_t nMax = kProjectWordMax)
    {
        if (Next())
            m_bOk = m_in.Word(p, nMax);
        return *this;
    }
    CRecordReader& Name(std::string* p) { return Word(p, kPointNameMax); }
    bool Ok() const { return m_bOk; }
    // Passes over the rest of the current line.
    void SkipLine() { m_in.SkipLine(); }

private:
    // Once an item has failed, every later item of the record is skipped, so the first failure
    // stands. The first item reads as the scanner does. Each later item first needs only blanks,
    // not a line end, before it. Example: "name 3\n" reads Name then Int, while "name\n3\n" fails
    // at the Int because the line ended.
    bool Next()
    {
        if (!m_bOk)
            return false;
        if (m_bFirst) {
            m_bFirst = false;
            return true;
        }
        m_bOk = m_in.SkipBlanksInLine();
        return m_bOk;
    }

    // m_bFirst says no item of the current record has been read yet. m_bOk holds the first failure
    // until the next Begin.
    qv::CTextScanner m_in;
    bool m_bFirst = true;
    bool m_bOk = true;
};

// n records "name code / X Y Z / sX sY sZ" of one type.
bool ReadGroundRecords(CRecordReader& in, std::int32_t n, char cType, std::vector<CGroundPoint>* pOut)
{
    // Each point is three records: name and code, then the coordinates, then the three axis
    // values. Any failure returns false, and the caller then discards every point of the file.
    for (std::int32_t i = 0; i < n; ++i) {
        CGroundPoint g;
        g.m_cType = cType;
        std::string name;
        std::int32_t code = 0;
        // v[0..2] take X, Y, Z and v[3..5] the axis values.
        double v[6];
        if (!in.Begin().Name(&name).Int(&code).Ok() || !in.Begin().Doubles(v, 3).Ok()
            || !in.Begin().Doubles(v + 3, 3).Ok() || !g.SetName(name))
            return false;
        g.m_nCode = code;
        g.m_dX = v[0];
        g.m_dY = v[1];
        g.m_dZ = v[2];
        g.m_dAxis[0] = v[3];
        g.m_dAxis[1] = v[4];
        g.m_dAxis[2] = v[5];
        pOut->push_back(std::move(g));
    }
    return true;
}

// Cuts the word at 255 characters and zero-fills the rest, so the 256-byte field always ends with
// a terminator.
void CopyWord(char (&dst)[256], const std::string& word)
{
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, word.data(), std::min(word.size(), sizeof dst - 1));
}

// The text after the last '\' or '/' of a path.
std::string ImageFileName(const std::string& path)
{
    // With no separator the whole path is the name. A path ending in a separator yields an empty
    // name.
    const std::size_t k = path.find_last_of("\\/");
    return k == std::string::npos ? path : path.substr(k + 1);
}

} // namespace

bool CGroundPoint::SetName(std::string_view name)
{
    // A name longer than kPointNameMax would not fit the 15-byte field, and an embedded NUL would
    // cut it short. Both are refused with the field unchanged.
    if (name.size() > kPointNameMax || name.find('\0') != std::string_view::npos)
        return false;
    // Zero-filling places a terminator after any name of up to 14 characters.
    std::memset(m_szName, 0, sizeof m_szName);
    std::memcpy(m_szName, name.data(), name.size());
    return true;
}

CPhotoProject::~CPhotoProject() = default;

// Vectors and strings are moved, leaving o's in a valid but unspecified state. Scalars and fixed
// arrays are copied. Every field is replaced, not merged, so ReadProject calls this only with a
// project read whole.
void CPhotoProject::TakeFrom(CPhotoProject& o)
{
    m_vModelNames = std::move(o.m_vModelNames);
    m_nStrips = o.m_nStrips;
    m_vnPhotosPerStrip = std::move(o.m_vnPhotosPerStrip);
    m_nPhotos = o.m_nPhotos;
    m_nObs = o.m_nObs;
    m_nControl = o.m_nControl;
    m_nPass = o.m_nPass;
    m_strName = std::move(o.m_strName);
    m_vPassPoints = std::move(o.m_vPassPoints);
    m_vGroundPoints = std::move(o.m_vGroundPoints);
    m_dFocal = o.m_dFocal;
    m_dX0 = o.m_dX0;
    m_dY0 = o.m_dY0;
    std::memcpy(m_dCamera, o.m_dCamera, sizeof m_dCamera);
    m_nFiducials = o.m_nFiducials;
    for (int k = 0; k < 8; ++k)
        m_ptFiducials[k] = o.m_ptFiducials[k];
    m_vStripNames = std::move(o.m_vStripNames);
    std::memcpy(m_szInfo, o.m_szInfo, sizeof m_szInfo);
    std::memcpy(m_szCameraFile, o.m_szCameraFile, sizeof m_szCameraFile);
    m_pppPhotos = std::move(o.m_pppPhotos);
}

// ---------------------------------------------------------------- readers

int CPhotoProject::ReadGroundPoints(const std::string& strPath)
{
    CFilePtr fp = OpenText(strPath);
    if (!fp)
        return GPT_ERR_OPEN;
    CRecordReader in(fp.get());
    std::vector<CGroundPoint> points;
    std::string word;
    std::int32_t nControl = 0, nPass = 0;
    // A negative count fails the line; a count of zero reads no records.
    if (!in.Begin().Word(&word).Ok() || !in.Begin().Int(&nControl).Ok() || nControl < 0
        || !ReadGroundRecords(in, nControl, 'c', &points))
        return GPT_ERR_LINE;
    if (!in.Begin().Int(&nPass).Ok() || nPass < 0 || !ReadGroundRecords(in, nPass, 'p', &points))
        return GPT_ERR_LINE;
    // Points are appended only after both groups have been read, so a failure leaves
    // m_vGroundPoints as it was. The two counts are overwritten, not added to.
    m_vGroundPoints.insert(m_vGroundPoints.end(), points.begin(), points.end());
    m_nControl = nControl;
    m_nPass = nPass;
    return PROJECT_OK;
}

int CPhotoProject::ReadCameraCalibration(const std::string& strPath)
{
    CFilePtr fp = OpenText(strPath);
    if (!fp) {
        qv::AfxMessageBox("Open camera calibration file error!", qv::MB_OKCANCEL);
        return CAMERA_ERR_OPEN;
    }
    CRecordReader in(fp.get());
    std::string word;
    double dFocal = 0.0, dCount = 0.0, pp[2];
    std::int32_t unused = 0;
    // The first two records hold one unused word each. The focal length and the mark count each
    // follow a label word on the same line.
    if (!in.Begin().Word(&word).Ok() || !in.Begin().Word(&word).Ok() || !in.Begin().Word(&word).Double(&dFocal).Ok()
        || !in.Begin().Word(&word).Double(&dCount).Ok())
        return CAMERA_ERR_LINE;
    // The number of marks is written as a number and taken as an integer.
    if (!(dCount >= 0.0 && dCount < 9.0))
        return CAMERA_ERR_LINE;
    // The range test above also rejects NaN. The cast truncates, so 4.7 gives 4 marks.
    const int nMarks = static_cast<int>(dCount);
    if (!in.Begin().Int(&unused).Doubles(pp, 2).Ok())
        return CAMERA_ERR_LINE;
    CPoint2D marks[8];
    for (int k = 0; k < nMarks; ++k) {
        std::int32_t id = 0;
        double xy[2];
        if (!in.Begin().Int(&id).Doubles(xy, 2).Ok() || id < 0 || id > 7)
            return CAMERA_ERR_LINE;
        // A repeated id overwrites the earlier mark. Ids the file never gives stay as
        // default-constructed points.
        marks[id] = CPoint2D(xy[0], xy[1]);
    }
    double v[5];
    if (!in.Begin().Int(&unused).Doubles(v, 5).Ok())
        return CAMERA_ERR_LINE;
    m_dFocal = dFocal;
    m_nFiducials = nMarks;
    m_dX0 = pp[0];
    m_dY0 = pp[1];
    // Only slots for which IsUnset is false are copied, so the other fiducials keep their previous
    // values. m_nFiducials is still the count read.
    for (int k = 0; k < 8; ++k)
        if (!marks[k].IsUnset())
            m_ptFiducials[k] = marks[k];
    // v[0] is skipped: the four camera values are the last four numbers of the line.
    for (int k = 0; k < 4; ++k)
        m_dCamera[k] = v[k + 1];
    return PROJECT_OK;
}

int CPhotoProject::ReadProject(const std::string& strPath)
{
    // Everything is read into a project of its own, taken over only once
    // the files have been read whole.
    CPhotoProject p;
    // The pass point list written at the end is named from m_strName, and TakeFrom replaces that
    // field with p's. Copying it here keeps the name.
    p.m_strName = m_strName;
    const std::string strGpt = qv::CutAtLastDotInName(strPath) + ".gpt";
    // Read before the project file, so a missing or bad ground point file fails first, with its
    // own code.
    int r = p.ReadGroundPoints(strGpt);
    if (r < 0)
        return r;
    CFilePtr fp = OpenText(strPath);
    if (!fp)
        return PROJECT_ERR_OPEN;
    // Taken before reading, so that counts read from the file can be bounded by its size.
    const std::int64_t nBytes = FileSize(fp.get());
    CRecordReader in(fp.get());

    // Header, camera and strips.
    std::string word, info, camera;
    if (!in.Begin().Word(&word).Ok() || !in.Begin().Word(&info).Ok() || !in.Begin().Word(&camera).Ok())
        return PROJECT_ERR_STRIP;
    CopyWord(p.m_szInfo, info);
    CopyWord(p.m_szCameraFile, camera);
    // The camera file fills the focal length, principal point and fiducials. The next line then
    // overrides the focal length and the four camera values; x0 and y0 stay from the camera file.
    r = p.ReadCameraCalibration(camera);
    if (r < 0)
        return r;
    double cam[5];
    if (!in.Begin().Doubles(cam, 5).Ok())
        return PROJECT_ERR_STRIP;
    p.m_dFocal = cam[0];
    for (int k = 0; k < 4; ++k)
        p.m_dCamera[k] = cam[k + 1];
    std::int32_t nStrips = 0;
    // A strip line takes at least four bytes, a photo line too.
    if (!in.Begin().Int(&nStrips).Ok() || nStrips < 1 || nStrips > nBytes / 4)
        return PROJECT_ERR_STRIP;
    // nTotal is 64-bit so the sum of the strip counts can be checked before it is stored as an
    // int. Example: a 400-byte file accepts at most 100 photos.
    std::int64_t nTotal = 0;
    std::vector<int> first;   // number of the first photo of each strip
    for (std::int32_t s = 0; s < nStrips; ++s) {
        std::int32_t n = 0;
        std::string name;
        if (!in.Begin().Int(&n).Word(&name).Ok() || n < 1)
            return PROJECT_ERR_STRIP;
        // first[s] is the running total before strip s. Strips of 3 and 2 photos give first = {0,
        // 3}.
        first.push_back(static_cast<int>(nTotal));
        nTotal += n;
        if (nTotal > nBytes / 4 || nTotal > INT_MAX)
            return PROJECT_ERR_STRIP;
        p.m_vnPhotosPerStrip.push_back(n);
        p.m_vStripNames.push_back(name);
    }
    p.m_nStrips = nStrips;
    p.m_nPhotos = static_cast<int>(nTotal);

    // All allocation from here on is inside the try, so running out of memory becomes
    // PROJECT_ERR_LINE with this project untouched.
    try {
        // Photos: the table grows as their lines are read.
        p.m_pppPhotos.resize(static_cast<std::size_t>(nStrips));
        for (int s = 0; s < nStrips; ++s)
            for (int i = 0; i < p.m_vnPhotosPerStrip[static_cast<std::size_t>(s)]; ++i) {
                std::string image, name;
                if (!in.Begin().Word(&image).Word(&name).Ok())
                    return PROJECT_ERR_LINE;
                auto photo = std::make_unique<CAerialPhoto>();
                photo->m_strImagePath = image;
                photo->m_strName = name;
                photo->m_nStrip = s;
                photo->m_nIndex = i;
                p.m_pppPhotos[static_cast<std::size_t>(s)].push_back(std::move(photo));
            }

        // The photo a block's first line names (after its first number):
        // strip and photo from 1.
        auto blockPhoto = [&](std::int32_t* pFirst, std::vector<char>& done, int* pStrip,
                              int* pIndex) -> CAerialPhoto* {
            std::int32_t strip = 0, index = 0;
            std::string name;
            if (!in.Begin().Int(pFirst).Int(&strip).Int(&index).Word(&name).Ok())
                return nullptr;
            if (strip < 1 || strip > nStrips || index < 1
                || index > p.m_vnPhotosPerStrip[static_cast<std::size_t>(strip - 1)])
                return nullptr;
            // The flat slot is first[strip-1] + index - 1: with strips of 3 and 2 photos, strip 2
            // photo 2 is slot 4. Exactly nTotal blocks are read and each must name a different
            // slot. So every photo gets exactly one block of each kind.
            char& d = done[static_cast<std::size_t>(first[static_cast<std::size_t>(strip - 1)] + index - 1)];
            if (d)
                return nullptr;   // a second block for this photo: another has none
            d = 1;
            *pStrip = strip - 1;
            *pIndex = index - 1;
            return p.GetPhoto(strip - 1, index - 1);
        };

        // Measurement blocks.
        std::vector<char> measured(static_cast<std::size_t>(nTotal), 0);
        for (std::int64_t b = 0; b < nTotal; ++b) {
            std::int32_t nMarks = 0;
            int s = 0, i = 0;
            CAerialPhoto* photo = blockPhoto(&nMarks, measured, &s, &i);
            if (photo == nullptr || nMarks < 0 || nMarks > 8)
                return PROJECT_ERR_LINE;
            photo->m_nFiducials = nMarks;
            for (int k = 0; k < nMarks; ++k) {
                std::int32_t id = 0;
                double xy[2];
                if (!in.Begin().Int(&id).Doubles(xy, 2).Ok() || id < 0 || id > 7)
                    return PROJECT_ERR_LINE;
                photo->m_ptFiducials[id] = CPoint2D(xy[0], xy[1]);
            }
            double affine[6];
            for (double& a : affine)
                if (!in.Begin().Double(&a).Ok())
                    return PROJECT_ERR_LINE;
            // The interior maps a pixel to photo coordinates. Its first two rows are the affine
            // rows with the principal point subtracted from their offsets, and its third row is
            // (0, 0, -f). It uses the focal length after the project file's override.
            double** I = photo->m_mInterior;
            photo->m_dFocal = p.m_dFocal;
            photo->m_dX0 = p.m_dX0;
            photo->m_dY0 = p.m_dY0;
            I[0][0] = affine[0];
            I[0][1] = affine[1];
            I[0][2] = affine[2] - p.m_dX0;
            I[1][0] = affine[3];
            I[1][1] = affine[4];
            I[1][2] = affine[5] - p.m_dY0;
            I[2][0] = 0.0;
            I[2][1] = 0.0;
            I[2][2] = -p.m_dFocal;

            std::int32_t nPassMeas = 0, nControlMeas = 0;
            if (!in.Begin().Int(&nPassMeas).Int(&nControlMeas).Ok() || nPassMeas < 0 || nControlMeas < 0)
                return PROJECT_ERR_LINE;
            // Summed in 64 bits, so two large counts cannot overflow the loop bound.
            const std::int64_t nMeas = static_cast<std::int64_t>(nPassMeas) + nControlMeas;
            for (std::int64_t k = 0; k < nMeas; ++k) {
                std::string name;
                double px[2];
                CImagePoint m;
                // The first nPassMeas lines are pass measurements and the rest are control
                // measurements.
                m.m_cType = k < nPassMeas ? 'p' : 'c';
                if (!in.Begin().Name(&name).Doubles(px, 2).Ok() || !m.SetName(name))
                    return PROJECT_ERR_LINE;
                m.m_ptPixel = CPoint2D(px[0], px[1]);
                // The lookup matches type and name, so a control point and a pass point may share
                // a name.
                int g = p.FindGroundPoint(&m);
                if (g < 0) {
                    // Measured, but not on the ground list: a new point of
                    // unknown position.
                    CGroundPoint gp;
                    gp.m_cType = m.m_cType;
                    gp.SetName(name);
                    p.m_vGroundPoints.push_back(std::move(gp));
                    ++p.m_nPass;
                    g = static_cast<int>(p.m_vGroundPoints.size()) - 1;
                }
                m.m_nGroundIndex = g;
                // The pass point list keeps one entry per name, taken from the first measurement
                // read. Later measurements of that point on other photos add no entry.
                if (m.m_cType == 'p' && FindPassPoint(&p.m_vPassPoints, &m) < 0)
                    p.m_vPassPoints.push_back(m);
                CGroundPoint& gp = p.m_vGroundPoints[static_cast<std::size_t>(g)];
                gp.m_vStrips.push_back(s);
                gp.m_vPhotos.push_back(i);
                // Recorded before the push, so it equals the measurement's position in the photo's
                // list.
                gp.m_vMeasurements.push_back(static_cast<int>(photo->m_vMeasurements.size()));
                photo->m_vMeasurements.push_back(m);
            }
        }

        // Orientation blocks.
        std::vector<char> oriented(static_cast<std::size_t>(nTotal), 0);
        for (std::int64_t b = 0; b < nTotal; ++b) {
            std::int32_t unused = 0;
            int s = 0, i = 0;
            CAerialPhoto* photo = blockPhoto(&unused, oriented, &s, &i);
            if (photo == nullptr)
                return PROJECT_ERR_LINE;
            // The rest of this line, then the next line whatever it holds:
            // only the second orientation line is used.
            in.SkipLine();
            in.SkipLine();
            double v[6];
            if (!in.Begin().Doubles(v, 6).Ok())
                return PROJECT_ERR_LINE;
            photo->m_dFocal = p.m_dFocal;
            // Degrees to radians: 90 gives kOrientationPi / 2.
            photo->m_dOmega = v[0] / 180.0 * kOrientationPi;
            photo->m_dPhi = v[1] / 180.0 * kOrientationPi;
            photo->m_dKappa = v[2] / 180.0 * kOrientationPi;
            photo->m_dXs = v[3];
            photo->m_dYs = v[4];
            photo->m_dZs = v[5];
            if (photo->UpdateMatrices() < 0)
                return PROJECT_ERR_LINE;   // an interior that cannot be inverted
        }
    } catch (const std::bad_alloc&) {
        return PROJECT_ERR_LINE;
    }
    // Closes the project file before its contents are taken over and the outputs are written.
    fp.reset();

    TakeFrom(p);

    // The files the project writes: never over one of its inputs.
    const std::string inputs[] = {strPath, strGpt, camera};
    auto isInput = [&](const std::string& out) {
        for (const std::string& s : inputs)
            if (out == s)
                return true;
        return false;
    };
    for (const auto& strip : m_pppPhotos)
        for (const auto& photo : strip) {
            const std::string orn = qv::CutAtLastDotInName(photo->m_strImagePath) + ".orn";
            // An output equal to its own image or to the project, ground point or camera path gets
            // a box and is skipped. The other photos are still written.
            if (orn == photo->m_strImagePath || isInput(orn)) {
                qv::AfxMessageBox("Orientation Parameters File Cannot be opened for writing!", qv::MB_ICONEXCLAMATION);
                continue;
            }
            photo->WriteOrientationFile(orn, "RightPhoto");
        }
    const std::string strPassList = m_strName + "_PassPt.txt";
    std::string text;
    DumpPassPoints(text);
    // The list goes through CReplaceFile's Open, Write and Commit. Any failure is shown in a box
    // but, as with the orientation files, does not change the result: PROJECT_OK once reading
    // succeeded.
    CReplaceFile out;
    if (isInput(strPassList) || !out.Open(strPassList.c_str())) {
        qv::AfxMessageBox("Write file " + strPassList + " error!", qv::MB_ICONEXCLAMATION);
    } else {
        out.Write(text);
        if (!out.Commit())
            qv::AfxMessageBox("Write file " + strPassList + " error!", qv::MB_ICONEXCLAMATION);
    }
    return PROJECT_OK;
}

// ---------------------------------------------------------------- queries

int CPhotoProject::FindGroundPoint(const CImagePoint* p) const
{
    if (p == nullptr)
        return -1;
    for (std::size_t k = 0; k < m_vGroundPoints.size(); ++k) {
        const CGroundPoint& g = m_vGroundPoints[k];
        // strncmp is bounded by the 15-byte field, and names stored by SetName always end inside
        // it.
        if (g.m_cType == p->m_cType && std::strncmp(g.m_szName, p->m_szName, sizeof g.m_szName) == 0)
            return static_cast<int>(k);
    }
    return -1;
}

int CPhotoProject::FindPassPoint(const std::vector<CImagePoint>* pList, const CImagePoint* p)
{
    if (pList == nullptr || p == nullptr)
        return -1;
    // Unlike FindGroundPoint, only the name is compared, so an entry matches a point of either
    // type.
    for (std::size_t k = 0; k < pList->size(); ++k)
        if (std::strncmp((*pList)[k].m_szName, p->m_szName, sizeof p->m_szName) == 0)
            return static_cast<int>(k);
    return -1;
}

int CPhotoProject::DumpPassPoints(std::string& dc) const
{
    // Appends to dc without clearing it; an empty list adds nothing.
    for (const CImagePoint& m : m_vPassPoints) {
        dc += m.m_szName;
        dc += ", ";
        qv::AppendDumpDouble(dc, m.m_ptPixel.x);
        dc += ", ";
        qv::AppendDumpDouble(dc, m.m_ptPixel.y);
        dc += '\n';
    }
    return 1;
}

int CPhotoProject::DumpGroundPoints(std::string& dc) const
{
    for (const CGroundPoint& g : m_vGroundPoints) {
        dc += g.m_szName;
        dc += ", ";
        // Any type other than 'c' or 'p' is printed as deleted.
        dc += g.m_cType == 'c' ? "c" : g.m_cType == 'p' ? "p" : "This point was deleted";
        dc += '\n';
        qv::AppendDumpDouble(dc, g.m_dX);
        dc += ", ";
        qv::AppendDumpDouble(dc, g.m_dY);
        dc += ", ";
        qv::AppendDumpDouble(dc, g.m_dZ);
        dc += '\n';
        // Pairs are printed up to the shorter of the two lists, with strip and photo numbered from
        // 1.
        for (std::size_t k = 0; k < g.m_vStrips.size() && k < g.m_vPhotos.size(); ++k)
            dc += std::to_string(g.m_vStrips[k] + 1) + ", " + std::to_string(g.m_vPhotos[k] + 1) + "\n";
    }
    return 1;
}

int CPhotoProject::BuildModelList()
{
    m_vModelNames.clear();
    // A strip of n photos gives n - 1 names, one per neighbouring pair; a strip of one photo gives
    // none. Only the file names are used, without their directories.
    for (const auto& strip : m_pppPhotos)
        for (std::size_t i = 0; i + 1 < strip.size(); ++i)
            m_vModelNames.push_back(ImageFileName(strip[i]->m_strImagePath) + "   "
                                    + ImageFileName(strip[i + 1]->m_strImagePath));
    return 1;
}

CAerialPhoto* CPhotoProject::GetPhoto(int nStrip, int i) const
{
    // Both indices are checked against the photo table itself, not against m_nStrips or
    // m_vnPhotosPerStrip.
    if (nStrip < 0 || static_cast<std::size_t>(nStrip) >= m_pppPhotos.size())
        return nullptr;
    const auto& strip = m_pppPhotos[static_cast<std::size_t>(nStrip)];
    if (i < 0 || static_cast<std::size_t>(i) >= strip.size())
        return nullptr;
    return strip[static_cast<std::size_t>(i)].get();
}

int CPhotoProject::ModelToStripPhoto(int nModel, int* pStrip, int* pFirst) const
{
    if (nModel < 0 || pStrip == nullptr || pFirst == nullptr)
        return -1;
    int n = nModel;
    // Walks the strips, subtracting each strip's model count. Example: strips of 3, 1 and 4 photos
    // hold 2, 0 and 3 models. Model 3 passes strip 0 (n becomes 1), skips strip 1 and lands on
    // strip 2 with first photo 1.
    for (std::size_t s = 0; s < m_pppPhotos.size(); ++s) {
        const int nModels = static_cast<int>(m_pppPhotos[s].size()) - 1;
        if (nModels > 0 && n < nModels) {
            *pStrip = static_cast<int>(s);
            *pFirst = n;
            return 1;
        }
        // Strips of one photo or none hold no models and leave n unchanged.
        if (nModels > 0)
            n -= nModels;
    }
    return -1;
}
