// The Qt backend under the offscreen platform: every parameter dialog is
// opened, filled and confirmed like a user would, and the model read back.
#include "qt/QtDialogs.h"
#include "qt/QtInteraction.h"
#include "qt/QtWindows.h"

#include "photogrammetry/StereoPair.h"
#include "platform/Dialogs.h"
#include "platform/FileDialog.h"
#include "platform/Runtime.h"
#include "FileDialogAnswer.h"
#include "QtTestApp.h"
#include "WhenModal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QXYSeries>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace qv;

namespace {

using qvtest::ChooseFileAndAccept;
using qvtest::WhenModal;

// Waits for the next modal widget that is a CQtDialog and hands it to the action, already cast.
// The tests call it before the call that opens the dialog, so the action is in place when the
// dialog's modal loop starts.
void WhenDialog(std::function<void(CQtDialog*)> action)
{
    WhenModal([](QWidget* w) { return dynamic_cast<CQtDialog*>(w) != nullptr; },
              [action](QWidget* w) { action(dynamic_cast<CQtDialog*>(w)); });
}

// Presses Ok in the dialog's button box. Use it only on dialogs that have one: the value prompt
// has no button box (its Buttons() is null) and is confirmed with Enter instead.
void ClickOk(CQtDialog* d) { d->Buttons()->button(QDialogButtonBox::Ok)->click(); }

QString LabelText(QWidget* d, int id)
{
    auto* l = d->findChild<QLabel*>(QString("label_%1").arg(id));
    return l ? l->text() : QString("<none>");
}

// Each test starts with the Qt application in place and m_ui installed as the interaction backend.
// TearDown uninstalls it, so nothing outside the test keeps a pointer to this fixture's member.
class QtDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qvtest::QtTestApp();
        SetUi(&m_ui);
    }
    void TearDown() override { SetUi(nullptr); }
    CQtInteraction m_ui;
};

} // namespace

// The value prompt has no buttons. Enter in its edit confirms and parses the text into m_dValue,
// and Escape on the dialog cancels. The prompt text becomes the window title.
TEST_F(QtDialogsTest, ValueDialogShowsPromptAndValueAndEnterIsOk)
{
    CValueInput dlg;
    dlg.m_strPrompt = "Please input the sigma";
    dlg.m_dValue = 1.5;
    WhenDialog([](CQtDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Please input the sigma");
        EXPECT_EQ(d->Buttons(), nullptr);
        QLineEdit* e = d->Edit(1010);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->text(), "1.5");
        e->setText("2.25");
        // The key goes to the edit, not the dialog, as a user typing in the field would send it.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(e, &enter);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_DOUBLE_EQ(dlg.m_dValue, 2.25);

    // A fresh CValueInput whose value starts at 1.0. The "9" typed before Escape must not reach
    // the member.
    CValueInput esc;
    WhenDialog([](CQtDialog* d) {
        d->Edit(1010)->setText("9");
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(d, &escape);
    });
    EXPECT_EQ(esc.DoModal(), IDCANCEL);
    EXPECT_DOUBLE_EQ(esc.m_dValue, 1.0);
}

// The floating extent is widened outward to whole numbers for display: starts move down (100.7 to
// 99, 50.0 to 49) and ends move up (200.2 to 201, 60.9 to 61). The input order is {xStart, xEnd,
// yStart, yEnd}, while the edits and the output are ordered {xStart, yStart, xEnd, yEnd}.
TEST_F(QtDialogsTest, ExtentDialogShowsTheWorkedExamplePrefill)
{
    CExtentInput dlg;
    // Input order: x start, x end, y start, y end.
    const double ext[4] = {100.7, 200.2, 50.0, 60.9};
    double out[4] = {};
    float cell = 0.5f;
    // Field 1009 here is the minimum correlation coefficient. Its value is read back through
    // GetValue, not through the out array.
    WhenDialog([](CQtDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Input the extent for the image");
        EXPECT_EQ(d->Edit(1000)->text(), "99");
        EXPECT_EQ(d->Edit(1001)->text(), "49");
        EXPECT_EQ(d->Edit(1002)->text(), "201");
        EXPECT_EQ(d->Edit(1003)->text(), "61");
        EXPECT_EQ(d->Edit(1004)->text(), "0.5");
        EXPECT_EQ(LabelText(d, 1000), "XStart:");
        EXPECT_EQ(LabelText(d, 1002), "XEnd");
        EXPECT_EQ(LabelText(d, 1004), "Cell Size");
        EXPECT_EQ(LabelText(d, 1009), "Min CorrCoeff:");
        // Only the cell size and the threshold are changed. The four extent fields go back
        // unchanged as the prefilled whole numbers.
        d->Edit(1004)->setText("2");
        d->Edit(1009)->setText("0.7");
        ClickOk(d);
    });
    // A return of 0 means confirmed. The cell size is written back through the pointer, here
    // changed from 0.5 to 2.
    ASSERT_EQ(dlg.InputExtent(ext, out, &cell), 0);
    EXPECT_DOUBLE_EQ(out[0], 99);
    EXPECT_DOUBLE_EQ(out[1], 49);
    EXPECT_DOUBLE_EQ(out[2], 201);
    EXPECT_DOUBLE_EQ(out[3], 61);
    EXPECT_FLOAT_EQ(cell, 2.0f);
    EXPECT_FLOAT_EQ(dlg.GetValue(), 0.7f);

    // For a pixel frame, the end fields hold the last column and row, counted inclusively. 5 + 10
    // - 1 = 14 and 7 + 20 - 1 = 26. Field 1009 is relabelled to a no-data value in this mode.
    CExtentInput img;
    CRasterFrame f;
    f.nCols = 10;
    f.nRows = 20;
    f.nXStart = 5;
    f.nYStart = 7;
    int win[4] = {};
    WhenDialog([](CQtDialog* d) {
        EXPECT_EQ(LabelText(d, 1009), "No-Data Value:");
        EXPECT_EQ(d->Edit(1002)->text(), "14");
        ClickOk(d);
    });
    ASSERT_EQ(img.InputPixelExtent(f, win), 0);
    EXPECT_EQ(win[2], 14);
    EXPECT_EQ(win[3], 26);
}

// A width of 2 lies outside the allowed 3 to 10000. OK then shows a warning box with the range,
// and the dialog stays up. The corrected width of 21 is taken, and the height of 15 typed before
// the refusal survives.
TEST_F(QtDialogsTest, RefusedValueShowsTheFrameworkMessageAndKeepsTheDialogOpen)
{
    CMatchInput dlg;
    std::string shownMessage;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    bool reopened = false;
    WhenDialog([&](CQtDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Inputs for matching");
        d->Edit(1010)->setText("2");
        d->Edit(1011)->setText("15");
        // This is registered before the ClickOk below, because that click is what raises the
        // message box.
        WhenModal([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                  [&, d](QWidget* w) {
                      auto* box = qobject_cast<QMessageBox*>(w);
                      shownMessage = box->text().toStdString();
                      shownIcon = box->icon();
                      // After the box the dialog is still up: fix the value and confirm.
                      QTimer::singleShot(0, [&, d] {
                          reopened = d->isVisible();
                          d->Edit(1010)->setText("21");
                          ClickOk(d);
                      });
                      // Closing the box returns control to the dialog, which must still be visible
                      // for reopened to be true.
                      box->accept();
                  });
        ClickOk(d);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(shownMessage, "Please enter an integer between 3 and 10000.");
    EXPECT_EQ(shownIcon, QMessageBox::Warning);
    EXPECT_TRUE(reopened);
    EXPECT_EQ(dlg.m_nTargetWidth, 21);
    EXPECT_EQ(dlg.m_nTargetHeight, 15);
}

// The value prompt checks its rule at Enter as the window shows it: a value
// the command cannot use gets the rule's message, the prompt stays up with
// the text typed, and the value corrected there is the one returned.
TEST_F(QtDialogsTest, ValuePromptRefusesAValueItsRuleDoesNotTake)
{
    // shownAgain records the edit's text after the refusal, proving the refused "0" is left in
    // place rather than reset.
    std::string shownMessage;
    QString shownAgain;
    WhenDialog([&](CQtDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Please input the cell size");
        // Zero fails PositiveValueRule. Enter below triggers the rule's message instead of closing
        // the prompt.
        d->Edit(1010)->setText("0");
        WhenModal([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                  [&, d](QWidget* w) {
                      auto* box = qobject_cast<QMessageBox*>(w);
                      shownMessage = box->text().toStdString();
                      // This runs after the box is accepted. It re-enters a valid value and
                      // presses Enter again, and that second Enter ends AskValueUntil.
                      QTimer::singleShot(0, [&, d] {
                          shownAgain = d->isVisible() ? d->Edit(1010)->text() : QString("<closed>");
                          d->Edit(1010)->setText("2.5");
                          QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                          QApplication::sendEvent(d->Edit(1010), &enter);
                      });
                      box->accept();
                  });
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(d->Edit(1010), &enter);
    });
    double cell = 1.0;
    // cell goes in as 1.0, and the value returned is the one corrected inside the same prompt,
    // 2.5.
    ASSERT_TRUE(AskValueUntil("Please input the cell size", cell, PositiveValueRule()));
    EXPECT_DOUBLE_EQ(cell, 2.5);
    EXPECT_EQ(shownMessage, kMsgEnterPositiveNumber);
    EXPECT_EQ(shownAgain, "0");
}

// Escape after a refusal keeps the value refused, the value shown: the
// re-asked prompt is shown again with it (Cancel never goes on with the
// preset there), and the value corrected then is the one returned.
TEST_F(QtDialogsTest, ValuePromptEscapedAfterARefusalIsShownAgainWithTheValueRefused)
{
    // Sends Return to a widget. It is the same key press a user makes to confirm the value prompt.
    auto enter = [](QWidget* w) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(w, &key);
    };
    QString shownAgain;
    int nShowings = 0;
    WhenDialog([&](CQtDialog* d) {
        ++nShowings;
        // The property marks the first dialog, so the inner predicate below matches only a newly
        // shown prompt and not this one.
        d->setProperty("answered", true);
        d->Edit(1010)->setText("0");
        WhenModal([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                  [&, d](QWidget* w) {
                      // The handler for the next showing is registered before Escape is sent,
                      // because Escape closes this prompt and AskValueUntil then shows the next
                      // one.
                      QTimer::singleShot(0, [&, d] {
                          // The next showing, a new dialog.
                          WhenModal(
                              [](QWidget* w2) {
                                  return dynamic_cast<CQtDialog*>(w2) != nullptr && !w2->property("answered").toBool();
                              },
                              [&](QWidget* w2) {
                                  auto* again = dynamic_cast<CQtDialog*>(w2);
                                  ++nShowings;
                                  // The new prompt must be prefilled with the refused "0", not
                                  // with the preset 1.0.
                                  shownAgain = again->Edit(1010)->text();
                                  again->Edit(1010)->setText("2.5");
                                  enter(again->Edit(1010));
                              });
                          QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                          QApplication::sendEvent(d, &escape);
                      });
                      qobject_cast<QMessageBox*>(w)->accept();
                  });
        enter(d->Edit(1010));
    });
    double cell = 1.0;
    ASSERT_TRUE(AskValueUntil("Please input the cell size", cell, PositiveValueRule()));
    EXPECT_DOUBLE_EQ(cell, 2.5);
    // One count comes from the first dialog and one from the re-shown prompt.
    EXPECT_EQ(nShowings, 2);
    EXPECT_EQ(shownAgain, "0");
}

TEST_F(QtDialogsTest, MatchDialogWithFixedImagesAndBrowseRefreshingTheControls)
{
    // The temp folder name includes the process id, so runs in parallel do not share files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv_qtdlg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string dem = (dir / "ground.dem").string();
    // The content does not matter. The file only has to exist, because the DEM browser takes
    // existing files only.
    std::ofstream(dem) << "x";

    CMatchInput dlg;
    dlg.m_strLeftImage = "/data/left.lan";
    dlg.m_strRightImage = "/data/right.lan";
    // With the images fixed, both image edits and their Browse buttons are disabled. The DEM
    // Browse button stays usable.
    dlg.m_bImagesFixed = 1;
    WhenDialog([&](CQtDialog* d) {
        EXPECT_FALSE(d->Edit(1000)->isEnabled());
        EXPECT_FALSE(d->Edit(1002)->isEnabled());
        EXPECT_FALSE(d->BrowseButton(1001)->isEnabled());
        EXPECT_FALSE(d->BrowseButton(1003)->isEnabled());
        EXPECT_TRUE(d->BrowseButton(1005)->isEnabled());
        EXPECT_EQ(d->Edit(1000)->text(), "/data/left.lan");
        EXPECT_EQ(LabelText(d, 1004), "DEM(As Approx):");
        // 0.75 is the match threshold's preset.
        EXPECT_EQ(d->Edit(1015)->text(), "0.75");
        // Typed but not confirmed: the Browse refresh puts the member back.
        d->Edit(1010)->setText("33");
        WhenModal([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                  [&, d](QWidget* w) {
                      auto* fd = qobject_cast<QFileDialog*>(w);
                      EXPECT_EQ(fd->fileMode(), QFileDialog::ExistingFile);
                      EXPECT_EQ(fd->defaultSuffix(), "dem");
                      QTimer::singleShot(0, [&, d] {
                          // After the file dialog closes, the chosen DEM path appears in its edit.
                          EXPECT_EQ(d->Edit(1004)->text().toStdString(), dem);
                          EXPECT_EQ(d->Edit(1010)->text(), "9");
                          d->Edit(1014)->setText("64");
                          ClickOk(d);
                      });
                      // Choosing the file closes the file dialog, and the timer above then runs in
                      // the match dialog again.
                      ChooseFileAndAccept(fd, dem);
                  });
        d->BrowseButton(1005)->click();
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strDem, dem);
    EXPECT_EQ(dlg.m_nMaxDisparity, 64u);
    EXPECT_EQ(dlg.m_nTargetWidth, 9);
    EXPECT_EQ(dlg.m_strLeftImage, "/data/left.lan");
    std::filesystem::remove_all(dir);
}

// A field the matcher's work cannot use (here a correlation threshold of
// 1.5) is refused at OK of the window's matching inputs with the matcher's
// message, the dialog stays open with the field focused and the text typed;
// a threshold below 1 is then taken.
TEST_F(QtDialogsTest, MatchDialogRefusesAFieldItsMatcherCannotUse)
{
    CMatchInput dlg;
    // The hook receives the values answered in the dialog and an out-parameter for the id of the
    // field to focus. Its result comes from CheckMatchFields, which applies only the
    // correlation-threshold rule here.
    dlg.m_fnCheckFields = [](const CMatchInput& answered, int* pFocusId) {
        return CStereoPair::CheckMatchFields(answered, {}, CStereoPair::kCorrelationThreshold, pFocusId);
    };
    std::string shownMessage;
    QString shownAgain;
    bool bFocused = false;
    WhenDialog([&](CQtDialog* d) {
        // 1.5 is not a possible correlation, so CheckMatchFields refuses it.
        d->Edit(1015)->setText("1.5");
        WhenModal([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                  [&, d](QWidget* w) {
                      auto* box = qobject_cast<QMessageBox*>(w);
                      shownMessage = box->text().toStdString();
                      QTimer::singleShot(0, [&, d] {
                          shownAgain = d->isVisible() ? d->Edit(1015)->text() : QString("<closed>");
                          // The refused field must hold the keyboard focus, as named through
                          // pFocusId.
                          bFocused = d->focusWidget() == d->Edit(1015);
                          // Below 1, the threshold passes, and the second OK closes the dialog.
                          d->Edit(1015)->setText("0.5");
                          ClickOk(d);
                      });
                      box->accept();
                  });
        ClickOk(d);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(shownMessage, "A correlation is at most 1: the Match Threshold must be below 1!");
    EXPECT_EQ(shownAgain, "1.5");
    EXPECT_TRUE(bFocused);
    EXPECT_DOUBLE_EQ(dlg.m_dMatchThreshold, 0.5);
}

// The first file dialog opens in the working folder, the next (of another
// kind, for another command) in the folder of the file chosen in the first.
TEST_F(QtDialogsTest, AFileDialogOpensInTheFolderOfTheLastFileChosen)
{
    // The nested "data" folder keeps the chosen file's folder distinct from the temp root, and the
    // parent is removed at the end.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv_qtdlg_last_" + std::to_string(::getpid())) / "data";
    std::filesystem::create_directories(dir);
    const std::string points = (dir / "site.pts").string();
    std::ofstream(points) << "x";
    // If the data folder were the working folder, both directory checks would pass trivially.
    ASSERT_NE(QDir(QString::fromStdString(dir.string())).canonicalPath(), QDir::current().canonicalPath());

    auto isFileDialog = [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; };
    std::string first, second;
    WhenModal(isFileDialog, [&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        first = fd->directory().canonicalPath().toStdString();
        ChooseFileAndAccept(fd, points);
    });
    // The filter is written as description|pattern pairs, ended by a final "|".
    CFileDialog open(true, {}, {}, OFN_FILEMUSTEXIST, "Points Files (*.pts)|*.pts|");
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), points);
    // The first dialog has no earlier choice to follow, so it starts in the current folder.
    EXPECT_EQ(first, QDir::current().canonicalPath().toStdString());

    WhenModal(isFileDialog, [&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        second = fd->directory().canonicalPath().toStdString();
        // Rejecting is enough here: only the folder the save dialog opened in is checked.
        fd->reject();
    });
    CFileDialog save(false, "tin", {}, OFN_OVERWRITEPROMPT, "TIN Files (*.tin)|*.tin|");
    EXPECT_EQ(save.DoModal(), IDCANCEL);
    // The save dialog for another file kind still opens where the points file was chosen.
    EXPECT_EQ(second, QDir(QString::fromStdString(dir.string())).canonicalPath().toStdString());
    std::filesystem::remove_all(dir.parent_path());
}

// Which open dialogs take only files that exist, in Qt's own dialog: those
// with OFN_FILEMUSTEXIST and every multi-selection one refuse a name of no
// file with Qt's message (the text the scripted backend shows) and stay open
// for another name; the others pass the name on. The same table holds for
// the scripted backend (FileDialog.AFileThatMustExistIsCheckedAtItsDialog).
TEST_F(QtDialogsTest, AnOpenDialogWhoseFilesMustExistRefusesANameOfNoFile)
{
    // good exists and missing does not. Each case first tries missing, and the checked cases then
    // fall back to good.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv_qtdlg_exist_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string good = (dir / "a.pts").string(), missing = (dir / "site.pts").string();
    std::ofstream(good) << "x";
    // bChecked is the expected verdict. It is true when the open dialog refuses a nonexistent
    // name, which happens with OFN_FILEMUSTEXIST or with multi-selection, and never for a save
    // dialog.
    const struct {
        const char* szName;
        bool bOpen;
        unsigned nFlags;
        bool bChecked;
    } cases[] = {
        {"open, file must exist", true, OFN_FILEMUSTEXIST, true},
        {"open, several files", true, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT, true},
        {"open, several files without the flag", true, OFN_ALLOWMULTISELECT, true},
        {"open, no flag", true, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, false},
        {"open, only the path must exist", true, OFN_PATHMUSTEXIST, false},
        {"save, with the flag", false, OFN_FILEMUSTEXIST | OFN_OVERWRITEPROMPT, false},
    };
    auto isFileDialog = [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; };
    auto isBox = [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        std::string boxText;
        bool bShownAgain = false;
        // Handlers are nested in the order the widgets appear. First comes the file dialog, then,
        // only for checked cases, the not-found box. After that box is accepted, the file dialog
        // shows again.
        WhenModal(isFileDialog, [&](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            if (c.bChecked)
                WhenModal(isBox, [&, fd](QWidget* b) {
                    boxText = qobject_cast<QMessageBox*>(b)->text().toStdString();
                    qobject_cast<QMessageBox*>(b)->accept();
                    WhenModal(isFileDialog, [&, fd](QWidget* again) {
                        // The dialog shown again must be the same object, meaning it stayed open
                        // rather than being replaced.
                        bShownAgain = again == fd;
                        ChooseFileAndAccept(qobject_cast<QFileDialog*>(again), good);
                    });
                });
            ChooseFileAndAccept(fd, missing);
        });
        CFileDialog dlg(c.bOpen, "pts", {}, c.nFlags, "Points Files (*.pts)|*.pts|");
        // The request's flag must agree with the table before the dialog runs.
        EXPECT_EQ(dlg.Request().ChosenFilesMustExist(), c.bChecked);
        ASSERT_EQ(dlg.DoModal(), IDOK);
        // Unchecked cases return the missing name as typed, while checked ones return the name
        // chosen after the refusal.
        EXPECT_EQ(dlg.GetPathName(), c.bChecked ? good : missing);
        if (c.bChecked) {
            EXPECT_TRUE(bShownAgain);
            EXPECT_EQ(boxText, FileNotFoundText(missing));
        }
    }
    std::filesystem::remove_all(dir);
}

// A save dialog asks before replacing an existing file; answered No, Qt's
// dialog stays open for another name, as the scripted backend's does
// (FileDialog.OverwritePromptOnlyForExistingFilesAndNoAsksAgain).
TEST_F(QtDialogsTest, AnswerNoToReplacingAFileKeepsTheSaveDialogOpen)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv_qtdlg_replace_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Only kept exists. other does not, so choosing it raises no second prompt.
    const std::string kept = (dir / "kept.tin").string(), other = (dir / "other.tin").string();
    std::ofstream(kept) << "x";
    auto isFileDialog = [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; };
    auto isBox = [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; };
    std::string question;
    bool bShownAgain = false;
    WhenModal(isFileDialog, [&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        // The overwrite question appears as soon as the existing name is chosen, so its handler
        // must be registered first.
        WhenModal(isBox, [&, fd](QWidget* b) {
            auto* box = qobject_cast<QMessageBox*>(b);
            question = box->text().toStdString();
            // No must leave the same save dialog open, which the next handler confirms by
            // identity.
            box->button(QMessageBox::No)->click();
            WhenModal(isFileDialog, [&, fd](QWidget* again) {
                bShownAgain = again == fd;
                ChooseFileAndAccept(qobject_cast<QFileDialog*>(again), other);
            });
        });
        ChooseFileAndAccept(fd, kept);
    });
    CFileDialog save(false, "tin", {}, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "TIN Files (*.tin)|*.tin|");
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName(), other);
    EXPECT_TRUE(bShownAgain);
    EXPECT_NE(question.find("already exists"), std::string::npos) << question;
    std::filesystem::remove_all(dir);
}

// An integer field names its range for a number it cannot take (one past
// its type, or not whole), as the scripted backend does: the one check of
// the dialog model.
TEST_F(QtDialogsTest, AnIntegerFieldNamesItsRangeForANumberItCannotTake)
{
    // "1e308" is past the field's type, "2.5" is not whole and "-1" is below 0. Each gets the same
    // range message.
    for (const char* szTyped : {"1e308", "2.5", "-1"}) {
        SCOPED_TRACE(szTyped);
        CMatchInput dlg;
        std::string shownMessage;
        WhenDialog([&, szTyped](CQtDialog* d) {
            d->Edit(1014)->setText(szTyped); // Max Disparity, which takes any text
            WhenModal([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                      [&, d](QWidget* w) {
                          shownMessage = qobject_cast<QMessageBox*>(w)->text().toStdString();
                          // The reject is queued to run after the box closes. It cancels the
                          // dialog, so no value is stored.
                          QTimer::singleShot(0, [d] { d->reject(); });
                          qobject_cast<QMessageBox*>(w)->accept();
                      });
            ClickOk(d);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(shownMessage, "Please enter an integer between 0 and 10000.");
        // A refused text leaves the member at its 0 default.
        EXPECT_EQ(dlg.m_nMaxDisparity, 0u);
    }
}

TEST_F(QtDialogsTest, ParamSegmentCoordAndModelDialogsRoundTrip)
{
    CParamInput param;
    // slope and elevation go in as prefills (slope shows as "30") and come back through the
    // references.
    double slope = 30, elevation = 1;
    WhenDialog([](CQtDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Input Slope Filter Parameters");
        EXPECT_EQ(d->Edit(1002)->text(), "30");
        EXPECT_EQ(LabelText(d, 1011), "(For Points Output) Points Interval:");
        d->Edit(1002)->setText("45");
        d->Edit(1003)->setText("2.5");
        d->Edit(1011)->setText("0.5");
        ClickOk(d);
    });
    // A return of 0 means confirmed. The point interval is not a parameter of GetParams and is
    // read from the member instead.
    ASSERT_EQ(param.GetParams(slope, elevation), 0);
    EXPECT_DOUBLE_EQ(slope, 45);
    EXPECT_DOUBLE_EQ(elevation, 2.5);
    EXPECT_DOUBLE_EQ(param.m_dPointInterval, 0.5);

    CSegmentParam seg;
    WhenDialog([](CQtDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Segmentation Parameters");
        // 350 and 150 are the scale and minimum region size presets.
        EXPECT_EQ(d->Edit(1020)->text(), "350");
        EXPECT_EQ(d->Edit(1022)->text(), "150");
        d->Edit(1019)->setText("/data/in.lan");
        d->Edit(1008)->setText("/data/out.lan");
        d->Edit(1020)->setText("500");
        d->Edit(1021)->setText("0.8");
        d->Edit(1022)->setText("20");
        ClickOk(d);
    });
    ASSERT_EQ(seg.DoModal(), IDOK);
    EXPECT_EQ(seg.m_strInputImage, "/data/in.lan");
    EXPECT_EQ(seg.m_strOutputImage, "/data/out.lan");
    EXPECT_EQ(seg.m_nScale, 500);
    EXPECT_FLOAT_EQ(seg.m_fSigma, 0.8f);
    EXPECT_EQ(seg.m_nMinRegionSize, 20);

    C3DCoordInput xyz;
    // Z is a preset member shown in the dialog. Left untouched, it comes back as 100.5.
    xyz.m_dZ = 100.5;
    WhenDialog([](CQtDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Please Input XYZ");
        EXPECT_EQ(d->Edit(1016)->text(), "100.5");
        d->Edit(1014)->setText("1000.25");
        d->Edit(1015)->setText("-20");
        ClickOk(d);
    });
    ASSERT_EQ(xyz.DoModal(), IDOK);
    EXPECT_DOUBLE_EQ(xyz.m_dX, 1000.25);
    EXPECT_DOUBLE_EQ(xyz.m_dY, -20);
    EXPECT_DOUBLE_EQ(xyz.m_dZ, 100.5);

    // Cancel after typing leaves m_dX at its default 0.
    C3DCoordInput cancelled;
    WhenDialog([](CQtDialog* d) {
        d->Edit(1014)->setText("5");
        d->Buttons()->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_DOUBLE_EQ(cancelled.m_dX, 0.0);

    const std::vector<std::string> names = {"Model A", "Model B", "Model C"};
    CModelSelect models;
    // names must outlive the dialog, since only its address is passed in.
    models.SetModelNames(&names);
    WhenDialog([](CQtDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Select Model(s) to Match");
        QListWidget* list = d->List();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 3);
        // Every model starts selected, and extended selection lets any subset be kept.
        EXPECT_EQ(list->selectedItems().size(), 3);
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        list->item(1)->setSelected(false);
        ClickOk(d);
    });
    ASSERT_EQ(models.DoModal(), IDOK);
    // Deselecting item 1 leaves indices 0 and 2, stored in list order.
    ASSERT_EQ(models.m_nSelCount, 2);
    EXPECT_EQ(models.m_pSelItems[0], 0);
    EXPECT_EQ(models.m_pSelItems[1], 2);
}

TEST_F(QtDialogsTest, MessageBoxesCarryTheIconOfTheirTypeAndReturnTheButton)
{
    struct Case {
        unsigned type;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton press;
        int answer;
    };
    // The icon depends on the icon flag alone, and plain MB_OK has none. The return value is the
    // ID of the button pressed, such as IDNO for No.
    const Case cases[] = {
        {MB_OK, QMessageBox::NoIcon, QMessageBox::Ok, IDOK},
        {MB_ICONEXCLAMATION, QMessageBox::Warning, QMessageBox::Ok, IDOK},
        {MB_ICONHAND, QMessageBox::Critical, QMessageBox::Ok, IDOK},
        {MB_ICONINFORMATION, QMessageBox::Information, QMessageBox::Ok, IDOK},
        {MB_OKCANCEL | MB_ICONEXCLAMATION, QMessageBox::Warning, QMessageBox::Cancel, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, QMessageBox::No, IDNO},
    };
    for (const Case& c : cases) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        WhenModal([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                  [&](QWidget* w) {
                      auto* box = qobject_cast<QMessageBox*>(w);
                      icon = box->icon();
                      title = box->windowTitle();
                      box->button(c.press)->click();
                  });
        EXPECT_EQ(AfxMessageBox("Open file x error!", c.type), c.answer);
        EXPECT_EQ(icon, c.icon);
        // Every box carries the application title, whatever its type.
        EXPECT_EQ(title, kAppTitle);
    }
}

TEST_F(QtDialogsTest, WaitCursorStatusSinkAndFilters)
{
    {
        // Wait cursors nest: inner is created while outer is active, and after both scopes end no
        // override cursor remains.
        CWaitCursor outer;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        CWaitCursor inner;
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // With no sink installed, status text is dropped. Once installed, the sink receives each text.
    SetStatusText("dropped without a sink");
    std::string status;
    m_ui.SetStatusSink([&](const std::string& s) { status = s; });
    SetStatusText("Done reading TIN.");
    EXPECT_EQ(status, "Done reading TIN.");

    // The filter string becomes one Qt name filter per pair. "*.*" is kept in the description and
    // given the "(*)" pattern.
    const QStringList f = QtNameFilters(qv::g_strImageFileFilter);
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f[0], "Image Files (*.tif *.TIF *.jpeg *.JPEG *.lan *.LAN)");
    EXPECT_EQ(f[1], "All Files (*.*) (*)");
}

// Long work blocks the event loop: what waits to be painted (the area a
// closed file dialog uncovered) is painted before the wait cursor's work runs.
TEST_F(QtDialogsTest, WaitCursorPaintsWhatWaitsBeforeTheWorkStarts)
{
    class CCountingWidget : public QWidget {
    public:
        int m_nPaints = 0;

    protected:
        // Counts paint events, so the test can tell whether a pending paint was delivered.
        void paintEvent(QPaintEvent*) override { ++m_nPaints; }
    };
    CCountingWidget w;
    w.resize(120, 80);
    w.show();
    QApplication::processEvents();
    const int nBefore = w.m_nPaints;
    // update() only schedules a paint, and the count is unchanged until events are processed.
    w.update(); // uncovered, not yet painted
    EXPECT_EQ(w.m_nPaints, nBefore);
    {
        // Creating the wait cursor delivers the pending paint before returning, so the count rises
        // inside the scope.
        CWaitCursor wait;
        EXPECT_GT(w.m_nPaints, nBefore);
    }
}

TEST_F(QtDialogsTest, LogAndGraphWindowsShowWhatTheyAreGiven)
{
    auto log = CreateLogWindow();
    // Appended pieces are joined with no separator, so "first " + "second" gives "first second".
    log->AppendText("first ");
    log->AppendText("second");
    auto* qlog = dynamic_cast<CQtLogWindow*>(log.get());
    ASSERT_NE(qlog, nullptr);
    EXPECT_EQ(qlog->Widget()->windowTitle(), "Log Window");
    auto* edit = qlog->Widget()->findChild<QPlainTextEdit*>();
    EXPECT_EQ(edit->toPlainText(), "first second");
    // SetText replaces the whole content, and an empty string clears it.
    log->SetText("");
    EXPECT_EQ(edit->toPlainText(), "");

    auto graph = CreateGraphWindow();
    ASSERT_NE(graph, nullptr);
    // Each element becomes one series in the chart, with its own color.
    const int e = graph->AddElement();
    graph->SetElementColor(e, MakeColor(0, 0, 255));
    for (int i = 0; i < 10; ++i)
        graph->AddPoint(e, i, i * i);
    // After Update the chart holds one series with all 10 points in the chosen color.
    graph->Update();
    auto* qgraph = dynamic_cast<CQtGraphWindow*>(graph.get());
    auto* view = qgraph->Widget()->findChild<QChartView*>();
    ASSERT_EQ(view->chart()->series().size(), 1);
    auto* series = qobject_cast<QXYSeries*>(view->chart()->series()[0]);
    EXPECT_EQ(series->count(), 10);
    EXPECT_EQ(series->color(), QColor(0, 0, 255));

    auto img = CreateImageWindow("Left Photo");
    EXPECT_TRUE(img->IsOpen());
    // IsOpen is read after pending events are processed, once the close has been handled.
    img->Close();
    QApplication::processEvents();
    EXPECT_FALSE(img->IsOpen());
}
