// Several stereo models of a photo project matched one after the other by
// the stereo pair's ground-grid matching, their points merged into one
// points file on a common grid (the best score per node).
#pragma once

#include <string>

class CStereoPair;

namespace qv {

inline constexpr const char kProjectFilter[] = "Project Files (*.pj)|*.pj|All Files (*.*)|*.*|";

// A model's points file: the merged file's stem, "-s", the strip and the
// first photo (both counted from 1), ".pts".
std::string ModelPointsName(const std::string& strStem, int nStrip, int nFirst);

// The whole command on the given pair: the project, the model selection,
// the first model's matching inputs, each model matched, the merge. The
// pair forgets the project's photos before it returns. 1 when the merged
// file was written; 0 when there was nothing to merge (no model matched, or
// no point); -1 when the command ended early or failed (after its message).
int RunMultiModelMatch(CStereoPair& pair);

} // namespace qv
