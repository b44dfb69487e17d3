// The binding functions of the menu groups, one in each group's file; only
// RegisterAnalysisCommands calls them.
#pragma once

namespace qv {

class CCommandRegistrar;

void RegisterFeaturesCommands(CCommandRegistrar& r);  // CommandsFeatures.cpp
void RegisterMatchingCommands(CCommandRegistrar& r);  // CommandsMatching.cpp
void RegisterTinCommands(CCommandRegistrar& r);       // CommandsTin.cpp
void RegisterImageCommands(CCommandRegistrar& r);     // CommandsImage.cpp
void RegisterVectorCommands(CCommandRegistrar& r);    // CommandsVector.cpp
void RegisterDemCommands(CCommandRegistrar& r);       // CommandsDem.cpp
void RegisterPointsCommands(CCommandRegistrar& r);    // CommandsPoints.cpp
void RegisterUtilitiesCommands(CCommandRegistrar& r); // CommandsUtilities.cpp

} // namespace qv
