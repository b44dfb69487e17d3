// Commands run headless in tests with answers written as qvrun takes them
// ("file=PATH", "dialog=XStart=0;Cell Size=2", "value=1").
#pragma once

#include "commands/CommandDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvtest {

// With a folder given, the run lists what it wrote there.
inline qv::HeadlessResult RunHeadless(int nId, const std::vector<std::string>& answers,
                                      const std::string& watchFolder = {})
{
    qv::HeadlessRun run;
    run.nId = nId;
    for (const std::string& t : answers) {
        qv::Expectation e;
        std::string error;
        EXPECT_TRUE(qv::ParseCommandAnswer(t, e, error)) << error;
        run.answers.push_back(e);
    }
    if (!watchFolder.empty())
        run.watchFolders = {watchFolder};
    return qv::RunCommandHeadless(run);
}

// The texts of the transcript entries of one kind ("message", "status" ...)
// the command itself showed.
inline std::vector<std::string> CommandTexts(const qv::HeadlessResult& r, const std::string& kind)
{
    std::vector<std::string> out;
    for (std::size_t i = r.nCommandStart; i < r.transcript.size(); ++i)
        if (r.transcript[i].kind == kind)
            out.push_back(r.transcript[i].text);
    return out;
}

// The texts of the message boxes the command itself showed.
inline std::vector<std::string> CommandMessages(const qv::HeadlessResult& r) { return CommandTexts(r, "message"); }

} // namespace qvtest
