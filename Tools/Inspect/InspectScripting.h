#pragma once
// The managed side of vorna-inspect. A script behaviour reads and prints its
// script's fields only while its script class is loaded, so for files that
// hold script behaviours the tool hosts the managed runtime as the player
// does: over the data folder's Managed folder, with the assemblies that the
// scripting manager in the folder's mainData names.
#include <string>

/// Starts the runtime and loads the assemblies when the file lies in a data
/// folder with mainData (holding the scripting manager) and a Managed
/// folder, and is not mainData itself. Sets the engine's current directory
/// to that folder. False, with nothing started, otherwise. Quiet: nothing is
/// logged.
bool StartInspectorScripting(const std::string& filePath);
/// Releases the scripting manager and ends the runtime.
void StopInspectorScripting();
