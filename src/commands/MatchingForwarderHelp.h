// The help topics of the Matching commands that forward to the view's
// stereo pair (CommandsMatching.cpp): the pair's method does the whole
// command, so each topic tells what that method asks, reads and writes.
#pragma once

#include "shell/HelpTopics.h"

#include <string>

namespace qv {

// What the matchers' inputs take, as their help topics say it: the target
// window, the match threshold and Max Disparity of "Inputs for matching",
// the initial column offset at its prompt (prompt, preset, whether Cancel
// ends the command), and the end of a run that matches nothing.
std::string MatchWindowRuleHelp();
std::string MatchThresholdRuleHelp();
std::string MatchRangeRuleHelp();
std::string MatchOffsetHelp(const char* szPrompt, const char* szPreset, bool bCancelEnds);
std::string MatchNothingHelp();
// The line of a run whose ground points the memory cannot hold.
std::string MatchPointsMemoryHelp();

extern const HelpTopic kDynamicProgrammingHelp;
extern const HelpTopic kLcsHelp;
extern const HelpTopic kDPMaxHelp;
extern const HelpTopic kDenseCorrelationHelp;
extern const HelpTopic kDenseIterativeHelp;
extern const HelpTopic kAreaCorrelationHelp;
extern const HelpTopic kAreaDifferenceHelp;
extern const HelpTopic kFeatureDifferenceHelp;
extern const HelpTopic kFeatureCcHelp;
extern const HelpTopic kStructDescriptorCcHelp;
extern const HelpTopic kTwoWayHelp;
extern const HelpTopic kRelaxationHelp;
extern const HelpTopic kFeaturePointObjectHelp;
extern const HelpTopic kRegionAreaHelp;
extern const HelpTopic kStructPointExtractHelp;
extern const HelpTopic kStructuralFeaturePointHelp;
extern const HelpTopic kEdgesOfRegionsHelp;
extern const HelpTopic kEdgesFittedHelp;
extern const HelpTopic kRegionsHelp;
extern const HelpTopic kObjectHelp;
extern const HelpTopic kMultiScaleHelp;
extern const HelpTopic kExamTruthHelp;
extern const HelpTopic kEntropyMapHelp;

} // namespace qv
