#pragma once
// The managed side of vorna-inspect. A script behaviour reads and prints its
// script's fields only while its script class is loaded, so for files that
// hold script behaviours the tool hosts the managed runtime as the player
// does: over the data folder's Managed folder, with the assemblies that the
// scripting manager in the folder's mainData names.
#include <string>
#include <vector>

#include "Tools/Inspect/SerializedFileInspector.h"

enum class InspectorScripting
{
    None,             // nothing started
    Hosted,           // the runtime runs and mainData's manager loaded the assemblies
    FileOwnsManager,  // the runtime runs; the file is mainData, whose own manager
                      // must be read (and finish loading) before its scripts
};

/// Starts the runtime when the file lies in a data folder with mainData
/// (holding the scripting manager) and a Managed folder. For any file but
/// mainData it also reads mainData's manager, which loads the assemblies.
/// Sets the engine's current directory to that folder. Quiet: nothing is
/// logged.
InspectorScripting StartInspectorScripting(const std::string& filePath);
/// In the Hosted case, mainData's scripts, loaded and live: the scripts
/// of the behaviours in other files.
const std::vector<InspectOptions::LiveForeignObject>& GetInspectorMainDataScripts();
/// Releases the scripting manager and ends the runtime.
void StopInspectorScripting();
