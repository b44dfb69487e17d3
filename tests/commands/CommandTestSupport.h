// Running analysis commands in tests: a scratch folder that is also the
// current folder (fixed-name outputs land there), the scripted backend, a
// TIN window (document and view) that is empty or holds a TIN, small input
// files, and the files a run wrote.
//
//     CCommandFixture fx;
//     fx.OpenTin(fx.TinFile());
//     fx.Ui().ExpectFile("Open", fx.PointsFile());
//     fx.Ui().ExpectValue("Please input a value.", "2.5");
//     EXPECT_EQ(fx.Run(32831), qv::ECommandRun::Ran);
//     EXPECT_TRUE(fx.Ui().Failures().empty());
//     EXPECT_EQ(fx.WrittenSince(before), ...);
//
// The end-to-end alternative is qv::RunCommandHeadless (commands/CommandDriver.h),
// the same driver qvrun uses, with answers as qvrun takes them.
#pragma once

#include "QvTestSupport.h"

#include "commands/CommandRegistry.h"
#include "commands/CommandSupport.h"
#include "platform/ScriptedInteraction.h"
#include "shell/QuorvaneDoc.h"
#include "shell/QuorvaneView.h"
#include "tin/TINPoints.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qvtest {

// A points file (".pts") written byte by byte: the 52-byte header (count,
// xmin, ymax, xmax, ymin, dx, dy) and 32-byte records x, y, z, w.
void WritePointsFile(const std::string& path, const std::vector<TinPoint>& points, double dx = 1.0, double dy = 1.0);

class CCommandFixture {
public:
    CCommandFixture();
    ~CCommandFixture();
    CCommandFixture(const CCommandFixture&) = delete;
    CCommandFixture& operator=(const CCommandFixture&) = delete;

    const Scratch& Dir() const { return m_dir; }
    // A path in the scratch folder (not created).
    std::string File(const std::string& name) const { return m_dir.File(name); }

    // Small inputs, written on first use (the same path after that).
    // A TIN of 4 x 3 grid cells, two triangles a cell, heights i + j.
    std::string TinFile(const std::string& name = "site.tin");
    // 25 points on a 5 x 5 grid of spacing 2 (heights x + y, weights 0.1 k).
    std::string PointsFile(const std::string& name = "points.pts");
    // A text list of the same points: "id, x, y, z, w" rows.
    std::string IdPointsText(const std::string& name = "points.txt");
    // A mask of one rectangle over the points' lower-left quarter.
    std::string MaskFile(const std::string& name = "area.msk");
    // A one-band byte LAN raster of 16 x 12 pixels (value (3 col + 5 row) mod 256).
    std::string LanImage(const std::string& name = "image.lan");
    // Any text file.
    std::string TextFile(const std::string& name, const std::string& text);

    // The window: the document opened from a ".tin" file (its path set as
    // the framework does) and the view updated; false after the reader's
    // message.
    bool OpenTin(const std::string& path);
    qv::CQuorvaneDoc& Doc() { return m_doc; }
    qv::CQuorvaneView& View() { return *m_pView; }

    qv::CScriptedInteraction& Ui() { return m_ui.ui(); }
    // Runs a command of the table on the view as its menu item would. The
    // transcript entries from Mark() (set at the start of Run) on are the
    // command's own.
    qv::ECommandRun Run(int nId);
    std::size_t CommandStart() const { return m_nCommandStart; }
    // The command's own transcript entries.
    std::vector<qv::ShownEvent> CommandEvents() const;
    // The files the last Run (or Watch) created or changed under the scratch
    // folder (qvtest::StampFiles before and after: a file replaced by rename,
    // or rewritten in place with other bytes, counts whatever its size and
    // time).
    const std::vector<std::string>& Written() const { return m_written; }
    // Runs f as Run runs a command: Written() then tells what f wrote.
    void Watch(const std::function<void()>& f);

private:
    Scratch m_dir{"qv_cmd"};
    std::filesystem::path m_previousFolder;
    qv::CScriptedUiGuard m_ui;
    qv::CQuorvaneDoc m_doc;
    std::unique_ptr<qv::CQuorvaneView> m_pView;
    std::map<std::string, std::string> m_made;
    std::size_t m_nCommandStart = 0;
    std::vector<std::string> m_written;
};

} // namespace qvtest
