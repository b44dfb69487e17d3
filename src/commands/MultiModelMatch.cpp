#include "commands/MultiModelMatch.h"

#include "commands/ModelMerge.h"

#include "commands/CommandSupport.h"

#include "numerics/Geometry.h"
#include "numerics/Points.h"
#include "photogrammetry/PhotoProject.h"
#include "photogrammetry/StereoPair.h"
#include "platform/Dialogs.h"
#include "platform/FileDialog.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"

#include <algorithm>
#include <vector>

namespace qv {

namespace {

// The pair borrows the project's photos only while the command runs.
class CForgetPhotos {
public:
    explicit CForgetPhotos(CStereoPair& pair) : m_pair(pair) {}
    ~CForgetPhotos() { m_pair.ForgetBorrowedPhotos(); }
    CForgetPhotos(const CForgetPhotos&) = delete;
    CForgetPhotos& operator=(const CForgetPhotos&) = delete;

private:
    CStereoPair& m_pair;
};

} // namespace

std::string ModelPointsName(const std::string& strStem, int nStrip, int nFirst)
{
    return strStem + "-s" + std::to_string(nStrip + 1) + "-" + std::to_string(nFirst + 1) + ".pts";
}

int RunMultiModelMatch(CStereoPair& pair)
{
    // Project and models.
    std::string strProject;
    if (!AskOpenFile(strProject, kProjectFilter, "Choose a Project.", {}, OFN_FILEMUSTEXIST))
        return -1;
    CPhotoProject project;
    // The reader's pass-point list goes beside the project, not into
    // whatever folder is current.
    project.m_strName = CutAtFirstDotInName(strProject);
    if (project.ReadProject(strProject) < 0) {
        AfxMessageBox("Import project file error!", MB_OK);
        return -1;
    }
    project.BuildModelList();
    CModelSelect dlg;
    dlg.SetModelNames(&project.m_vModelNames);
    if (dlg.DoModal() != IDOK)
        return -1;
    std::vector<int> selection(project.m_vModelNames.size());
    selection.resize(static_cast<std::size_t>(std::max(dlg.GetSelection(selection.data()), 0)));
    std::sort(selection.begin(), selection.end());

    // Declared after the project, so the pair forgets its photos before
    // the project frees them, on every way out.
    CForgetPhotos forget(pair);
    CWaitCursor wait;

    // The models.
    std::string strMerged, strStem;
    DRect extent(0.0, 0.0, 0.0, 0.0);
    std::vector<std::string> matched;
    for (std::size_t i = 0; i < selection.size(); ++i) {
        int nStrip = -1, nFirst = -1;
        if (project.ModelToStripPhoto(selection[i], &nStrip, &nFirst) < 0
            || pair.SetPhotos(project.GetPhoto(nStrip, nFirst), project.GetPhoto(nStrip, nFirst + 1)) < 0)
            continue;
        if (i == 0) {
            if (pair.InputMatchParamsFromPhotos() < 0 || pair.LoadDEM() < 0)
                return -1;
            strMerged = pair.m_strMatchedPoints;
            strStem = CutAtFirstDotInName(strMerged);
        }
        const std::string strModel = ModelPointsName(strStem, nStrip, nFirst);
        pair.m_strMatchedPoints = strModel;
        // The area as clipped to the DEM: the grid matching then replaces
        // the area members by the extent of its points.
        bool bMatched = pair.LoadImages() == 1 && pair.ComputeBaseline() == 1 && pair.ComputeOverlapArea() == 1
                        && pair.ClipAreaToDEM() >= 0;
        const DRect area(pair.m_dAreaXMin, pair.m_dAreaYMin, pair.m_dAreaXMax, pair.m_dAreaYMax);
        bMatched = bMatched && pair.MatchGroundGrid() == 1;
        if (bMatched) {
            if (matched.empty())
                extent = area;
            else
                DRectUnion(&extent, &area);
            matched.push_back(strModel);
        }
        // A photo the next model shares stays loaded.
        if (i + 1 < selection.size()) {
            int nNextStrip = -1, nNextFirst = -1;
            const bool bShared = project.ModelToStripPhoto(selection[i + 1], &nNextStrip, &nNextFirst) == 1
                                 && nNextStrip == nStrip && nNextFirst == nFirst + 1;
            pair.FreeImages(true, !bShared);
        }
    }
    // Nothing matched in this run: nothing to merge.
    if (matched.empty())
        return 0;

    return MergeModelFiles(strMerged, pair.m_dSpacingX, pair.m_dSpacingY, extent, matched);
}

} // namespace qv
