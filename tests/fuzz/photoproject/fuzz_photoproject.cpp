// Feeds arbitrary text to the photo project readers: the input is cut at
// the first two bytes 0x1E into a ground point file, a camera file ("cam")
// and a project file, written into a folder of this process that is emptied
// after every input. Inputs naming a path with '/' are passed over, so that
// every file the reader writes lands in that folder. What a reader refuses
// leaves the project empty and writes nothing; what it accepts is linked
// consistently, and its bundle adjustment ends with one of its codes.
#include "photogrammetry/BundleAdjustment.h"
#include "photogrammetry/PhotoProject.h"
#include "FuzzSupport.h"

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

const std::string& Folder()
{
    static const std::string dir = [] {
        const std::string d = qvfuzz::ScratchPath("_project");
        std::filesystem::create_directories(d);
        Require(::chdir(d.c_str()) == 0);
        return d;
    }();
    return dir;
}

std::set<std::string> Listing()
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Folder()))
        names.insert(e.path().filename().string());
    return names;
}

void Empty()
{
    for (const auto& e : std::filesystem::directory_iterator(Folder()))
        std::filesystem::remove_all(e.path());
}

void Check(const CPhotoProject& prj)
{
    Require(prj.m_nStrips == static_cast<int>(prj.m_pppPhotos.size()));
    Require(prj.m_nStrips == static_cast<int>(prj.m_vnPhotosPerStrip.size()));
    int nPhotos = 0;
    for (std::size_t s = 0; s < prj.m_pppPhotos.size(); ++s) {
        Require(static_cast<int>(prj.m_pppPhotos[s].size()) == prj.m_vnPhotosPerStrip[s]);
        nPhotos += prj.m_vnPhotosPerStrip[s];
    }
    Require(nPhotos == prj.m_nPhotos);
    Require(static_cast<std::size_t>(prj.m_nControl) + static_cast<std::size_t>(prj.m_nPass) == prj.m_vGroundPoints.size());
    for (const auto& strip : prj.m_pppPhotos)
        for (const auto& photo : strip) {
            Require(photo->m_nFiducials >= 0 && photo->m_nFiducials <= 8);
            for (const CImagePoint& m : photo->m_vMeasurements) {
                Require(m.m_nGroundIndex >= 0 && static_cast<std::size_t>(m.m_nGroundIndex) < prj.m_vGroundPoints.size());
                const CGroundPoint& g = prj.m_vGroundPoints[static_cast<std::size_t>(m.m_nGroundIndex)];
                Require(g.m_cType == m.m_cType && std::strcmp(g.m_szName, m.m_szName) == 0);
                if (m.m_cType == 'p')
                    Require(CPhotoProject::FindPassPoint(&prj.m_vPassPoints, &m) >= 0);
            }
        }
    for (const CGroundPoint& g : prj.m_vGroundPoints) {
        Require(std::strlen(g.m_szName) <= 14);
        Require(g.m_vStrips.size() == g.m_vPhotos.size() && g.m_vPhotos.size() == g.m_vMeasurements.size());
        for (std::size_t k = 0; k < g.m_vStrips.size(); ++k) {
            const CAerialPhoto* p = prj.GetPhoto(g.m_vStrips[k], g.m_vPhotos[k]);
            Require(p != nullptr && g.m_vMeasurements[k] >= 0
                    && static_cast<std::size_t>(g.m_vMeasurements[k]) < p->m_vMeasurements.size());
            Require(std::strcmp(p->m_vMeasurements[static_cast<std::size_t>(g.m_vMeasurements[k])].m_szName, g.m_szName) == 0);
        }
    }
    std::set<std::string> passNames;
    for (const CImagePoint& m : prj.m_vPassPoints)
        Require(passNames.insert(m.m_szName).second);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    if (in.find('/') != std::string_view::npos)
        return 0;
    const std::size_t a = in.find('\x1e');
    const std::size_t b = a == std::string_view::npos ? a : in.find('\x1e', a + 1);
    if (b == std::string_view::npos)
        return 0;
    Folder();
    Empty();
    Require(qvfuzz::WriteFile("p.gpt", data, a));
    Require(qvfuzz::WriteFile("cam", data + a + 1, b - a - 1));
    Require(qvfuzz::WriteFile("p.pj", data + b + 1, size - b - 1));
    const std::set<std::string> inputs = Listing();

    CPhotoProject prj;
    prj.m_strName = "run";
    const int r = prj.ReadProject("p.pj");
    const std::set<int> codes = {PROJECT_OK, CAMERA_ERR_OPEN, CAMERA_ERR_LINE, GPT_ERR_LINE,
                                 PROJECT_ERR_STRIP, PROJECT_ERR_LINE};
    Require(codes.count(r) == 1);
    if (r != PROJECT_OK) {
        Require(prj.m_nPhotos == 0 && prj.m_vGroundPoints.empty() && prj.m_pppPhotos.empty());
        Require(Listing() == inputs);
        return 0;
    }
    Check(prj);
    Require(Listing().count("run_PassPt.txt") == 1);

    // Small systems only: the adjustment writes its dense system as text.
    if (prj.CountUnknowns() <= 120 && CPhotoProject::CountObservations(&prj) <= 200) {
        const int rb = prj.BundleAdjust();
        Require(rb == BUNDLE_DONE || rb == BUNDLE_SINGULAR || rb == BUNDLE_NO_MEMORY);
        Require(Listing().count("runResultInit.txt") == 1);
    }
    Empty();
    return 0;
}
