// Running one analysis command without a window system: a TIN window's
// document and view in memory, the scripted backend answering the
// command's dialogs in order, a transcript of what the command showed and
// the list of files it wrote. qvrun (tools/) is a command line over this;
// tests of the commands use it, or the scripted backend directly.
#pragma once

#include "commands/CommandRegistry.h"
#include "platform/ScriptedInteraction.h"

#include <string>
#include <vector>

namespace qv {

// One answer, as qvrun takes it ("kind=answer", or "kind@match=answer" to
// name the dialog's title or the message's text):
//   file=PATH                 the next file dialog chooses PATH
//   files=PATH|PATH|...       the next (multiple-selection) file dialog chooses these
//   value=NUMBER              the next value dialog gets NUMBER, then Enter (a
//                             value prompt only: a dialog with fields takes it
//                             as an answer of another kind)
//   dialog=LABEL=TEXT;...     the next parameter dialog gets these texts, then OK
//                             (fields named by their labels, with or without their
//                             ':', never by a control number; a list by its label,
//                             its items chosen by their numbers as the transcript
//                             lists them, '|' between: "dialog=Models=2|4", and
//                             "Models=" for none; "dialog=ok": OK as shown)
//   message=ok|cancel|yes|no  the answer to the next message box (boxes
//                             without one are answered OK, or Yes)
//   overwrite=yes|no          the answer of the next save dialog that asks
//                             before replacing an existing file
//   file=cancel, value=cancel, dialog=cancel   Cancel (Escape) at the next one
// False, with the reason, when the text is not an answer.
bool ParseCommandAnswer(const std::string& text, Expectation& out, std::string& error);

// Reads answers from a file: one a line; blank lines and lines starting with
// '#' are skipped. False, with the reason (file or line), on a failure (a
// read that fails among them); std::bad_alloc when the answers cannot be
// held.
bool ReadCommandAnswers(const std::string& path, std::vector<std::string>& answers, std::string& error);

// What to run.
struct HeadlessRun {
    int nId = 0;
    // A ".tin" file opened into the window's document first; empty: an empty window.
    std::string strTinPath;
    // The answers, in the order the command asks.
    std::vector<Expectation> answers;
    // Folders whose files are watched for writes besides the current
    // folder, the TIN's folder and the folders of the answered paths.
    std::vector<std::string> watchFolders;
    // When set, the window's TIN is saved to this ".tin" file after the
    // command ran (as File > Save As does, with its "_filted.pts" beside it).
    std::string strSavePath;
};

// What happened.
struct HeadlessResult {
    ECommandRun eRun = ECommandRun::Unknown;
    bool bTinOpened = true; // false when strTinPath could not be read (nothing ran)
    std::vector<ShownEvent> transcript;
    // Files created or changed in the watched folders, sorted.
    std::vector<std::string> written;
    // The first dialog the command showed with no answer left for it
    // ("the file dialog \"Open\" (open; filter ...)"; a Save As shown again
    // after the answer not to replace a file is named so); it was cancelled.
    std::string strUnanswered;
    // The first transcript entry of the command itself (the entries before
    // it come from opening the TIN).
    std::size_t nCommandStart = 0;
    // Answers that did not fit what was shown.
    std::vector<std::string> problems;
    // The dialog the run stopped at ("the dialog \"Input ...\" (fields: ...)",
    // with the texts it held at its last showing: after a refusal, those
    // typed and refused), empty when it ran to its end. The run stops at a dialog whose answer
    // does not fit it (a field it lacks or that is disabled, a control
    // number, items its list lacks, a title it does not have, an answer of
    // another kind, a value answer at a dialog with fields, a text its check
    // refused with no corrected answer after it), and at a re-asked value
    // prompt that refused its value with no answer left (also named in
    // strUnanswered): the dialog ends with Cancel and nothing after it runs
    // or is written (no --save either). A refusal followed by an answer that
    // is accepted is no misfit: the run goes on.
    std::string strStopped;
    // How many answers, at the end of the list, the command never asked for.
    std::size_t nUnusedAnswers = 0;
    // The document's TIN was changed (its modified flag is set).
    bool bDocumentModified = false;
    // strSavePath was given and the TIN could not be saved there.
    bool bSaveFailed = false;
    // The texts of the command's message boxes that report a failure
    // (ReportsFailure), in the order shown. Ok() does not look at them: it
    // says whether the run went as answered.
    std::vector<std::string> failures;
    // The document's path and title after the run.
    std::string strDocumentPath;
    std::string strDocumentTitle;
    // The command was started (its handler called).
    bool bCommandStarted = false;
    // Memory ran out outside the command's handler (whose safety net turns
    // it into the message "Not enough memory to finish the command."):
    // before the command started (registering the commands, opening the
    // TIN), nothing was run; after it, the run's report may lack what came
    // after that point (the transcript, the files written).
    bool bOutOfMemory = false;

    bool Ok() const
    {
        return eRun == ECommandRun::Ran && bTinOpened && strUnanswered.empty() && problems.empty() &&
               strStopped.empty() && nUnusedAnswers == 0 && !bSaveFailed;
    }
};

// Registers the commands (once), then runs the command headless with a
// scripted backend installed for the run. Memory that cannot be had outside
// the command's handler ends the run there (bOutOfMemory), never the
// process.
HeadlessResult RunCommandHeadless(const HeadlessRun& run);

// True when a transcript entry is a message box that reports a failure:
// one with the stop or the exclamation icon (the guard, refusals, failed
// reads, writes and solves), or any other but a Yes/No question whose text
// names an error or failure ("Read points file error!", "Failed to convert
// text file to binary", "Can not allocate memory ...", "There is no ...").
// The elapsed-time box, the boxes that report results and a dialog's own
// refusal of a text typed into it (ShownEvent field "refused") are not failures.
bool ReportsFailure(const ShownEvent& e);

// One line of a transcript entry (a dialog with a list: one more line for
// each item, "  Models item 2 \"s1p2.lan   s1p3.lan\""):
//   message MB_ICONEXCLAMATION "No TIN Read! Please load a TIN first!" -> OK
//   file open "Open" [Points Files (*.pts)|*.pts|...] -> /data/a.pts
//   value "Please input a value." showing 1 -> OK
//   dialog "Input Slope Filter Parameters" {Maximum Slope:=0, Minimum Elevation:=0} -> OK
//   dialog "Select Model(s) to Match" {Models=1|2|3|4} -> OK
//   status "Done reading TIN."
// The texts typed into a dialog follow each showing as answered ("  typed
// value=2.5", "  typed Maximum Slope=30", "  typed Models=2|4").
std::string FormatShownEvent(const ShownEvent& e);

// The names of a message box's type bits ("MB_OKCANCEL | MB_ICONEXCLAMATION",
// "MB_OK" for 0).
std::string MessageBoxTypeName(unsigned type);

// The whole command table, one line a command in menu order, then the
// hidden ids: id, state (built, not built, no handler), guard, handler,
// menu place and status-bar prompt.
std::string FormatCommandTable();

} // namespace qv
