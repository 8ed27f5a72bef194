#pragma once
// vorna-build-data --check DATA: reads a written data folder back, every
// file through vorna-inspect --json (which hosts the managed runtime for
// script fields, as the player reads them), and holds the game's levels to
// what their scripts rely on in their scenes. Findings are printed as JSON,
// each naming its rule, its file and the object path; any finding fails.
#include <string>

#include "Tools/BuildData/DataFolderBuilder.h"

/// Checks the data folder. inspectPath is the vorna-inspect program. The
/// result's output is the JSON report; its exit code 1 when a rule fails, 2
/// when the folder cannot be read.
BuildDataResult CheckDataFolder(const std::string& dataFolder, const std::string& inspectPath);
