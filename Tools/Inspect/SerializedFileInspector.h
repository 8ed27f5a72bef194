#pragma once
// The core of vorna-inspect: opens a serialized file, reads every object with
// its class's field walk and prints the file as JSON or as a short summary.
#include <span>
#include <string>

#include "Runtime/Core/Object/EngineClassList.h"

struct InspectResult
{
    int exitCode = 0;    // 0 when the file and every object read cleanly
    std::string output;  // for stdout; empty on failure
    std::string error;   // one line for stderr; empty on success
};

/// Registers the engine's classes and their walks once per process, so that
/// objects can be made by class id: the core's and the serialization
/// library's, and the bindings of the higher libraries the tool links.
void InitializeInspectorClasses(std::span<const ClassBinding> moreBindings = {});

/// Inspects the file at path. json selects the JSON document; otherwise a
/// human-readable summary.
InspectResult InspectSerializedFile(const std::string& path, bool json);
