#pragma once
// The core of vorna-inspect: opens a serialized file, reads every object with
// its class's field walk and prints the file as JSON or as a short summary.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

/// How the objects of a file are read for printing.
struct InspectOptions
{
    /// Objects of these classes are read before all others and stay live
    /// while the file is printed, so that the file's references to them
    /// resolve (a script behaviour needs its script to read its fields).
    std::vector<int> keptClassIds;
    /// Kept objects of these classes finish loading without their reports
    /// counting against the file (the scripting manager reports what the
    /// engine assembly lacks, which says nothing about the file).
    std::vector<int> quietFinishClassIds;
    /// Objects of other files that are live already: the file's references
    /// to them resolve to them (script behaviours and their scripts in
    /// mainData).
    struct LiveForeignObject
    {
        std::string filePath;  // as the file's externals name it
        int32_t localId = 0;
        int32_t instanceId = 0;
    };
    std::vector<LiveForeignObject> liveForeignObjects;
};

/// Inspects the file at path. json selects the JSON document; otherwise a
/// human-readable summary.
InspectResult InspectSerializedFile(const std::string& path, bool json, const InspectOptions& options = {});

/// The file opens as a serialized file and its object table lists an object
/// of classId. Quiet: nothing is logged.
bool SerializedFileHoldsClass(const std::string& path, int classId);
