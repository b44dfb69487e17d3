// The rows of the command table test (test_command_table.cpp): one row for
// every built command, kept in the cases file of its menu group. A row lists
// the command's dialogs in the order it shows them, each with an answer that
// leads on to the next one; the table test then, for every dialog whose
// Cancel must end the command (its file dialogs and its once-asked value
// dialogs), answers the dialogs before it, cancels it, and checks that the
// command ended with no message, no file written and the wait cursor off.
// Guarded commands (ECommandGuard::DocumentTin) run these steps with a TIN
// loaded, and are also run on an empty window, where they may show the
// guard's message and nothing else.
#pragma once

#include "CommandTestSupport.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace qvtest {

struct DialogStep {
    // The answer that leads on (an Expectation with IDOK, as the scripted
    // backend takes it; FileStep and ValueStep below make the usual ones).
    qv::Expectation answer;
    // Whether Cancel here must end the command silently: true for file
    // dialogs and once-asked value dialogs; false for value dialogs whose
    // result is not consulted or that are re-asked, and for dialogs whose
    // Part says otherwise.
    bool bCancelEnds = true;
};

struct CommandCase {
    int nId = 0;
    // The dialogs, made fresh for every run in the case's scratch folder
    // (input files are written there before the run).
    std::function<std::vector<DialogStep>(CCommandFixture& fx)> steps;
    // Run the steps with the fixture's TIN loaded into the window even when
    // the command is not guarded.
    bool bWithTin = false;
    // For a command with no dialog whose Cancel ends it: the names of the
    // files a whole run writes into the scratch folder (the table test runs
    // such a command through and checks them instead).
    std::vector<std::string> writes = {};
};

// gtest prints a row by its id.
inline void PrintTo(const CommandCase& c, std::ostream* os) { *os << "command " << c.nId; }

// A file dialog answered with a path.
DialogStep FileStep(const std::string& path, const std::string& titleMatch = {});
// A value dialog (its prompt as title) answered with a number.
DialogStep ValueStep(const std::string& prompt, const std::string& value, bool bCancelEnds = true);
// A parameter dialog answered with these texts and OK.
DialogStep DialogOk(const std::string& caption, std::vector<std::pair<std::string, std::string>> fields = {},
                    bool bCancelEnds = true);

// The rows of each menu group, one function per cases file.
void AddFeaturesCases(std::vector<CommandCase>& cases);   // cases_features.cpp
void AddMatchingCases(std::vector<CommandCase>& cases);   // cases_matching.cpp
void AddTinCases(std::vector<CommandCase>& cases);        // cases_tin.cpp
void AddImageCases(std::vector<CommandCase>& cases);      // cases_image.cpp
void AddVectorCases(std::vector<CommandCase>& cases);     // cases_vector.cpp
void AddDemCases(std::vector<CommandCase>& cases);        // cases_dem.cpp
void AddPointsCases(std::vector<CommandCase>& cases);     // cases_points.cpp
void AddUtilitiesCases(std::vector<CommandCase>& cases);  // cases_utilities.cpp

// Every row.
std::vector<CommandCase> AllCommandCases();

} // namespace qvtest
