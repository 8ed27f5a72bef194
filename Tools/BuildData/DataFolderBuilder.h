#pragma once
// The core of vorna-build-data: turns a data-folder description (JSON) into
// the files the player loads: the global managers and level 0 in "mainData",
// level i + 1 in "level<i>", each level's "sharedassets<i>.assets" with its
// PreloadData at local id 1, the built-in resource file "vorna default
// resources" with its objects at the local ids given, and the assemblies
// under "Managed/".
//
// Description:
//   {"managers": [OBJECT, ...],
//    "levels": [{"objects": [OBJECT, ...], "assets": [OBJECT, ...]}, ...],
//    "assemblies": ["path.dll" | {"file": "path.dll", "name": "Folder/Name.dll"}, ...],
//    "resources": [OBJECT with "localId": N, ...]}
//   OBJECT = {"class": "Transform", "name": "handle", "fields": {...}}
// An OBJECT of a text class (a shader ...) may give "text": "path", whose
// content becomes its "m_Script".
// "fields" are named as the class's field walk names them (vorna-inspect
// --json, or vorna-build-data --fields CLASS); fields not named keep the
// class's defaults. A reference is the "name" of another object, or null.
// Assembly and text files are relative to the description's folder.
//
// Nothing is written unless the whole description checks out.
#include <span>
#include <string>
#include <vector>

#include "Runtime/Core/Object/EngineClassList.h"

struct BuildDataResult
{
    int exitCode = 0;    // 0 on success
    std::string error;   // one line without the tool's prefix; empty on success
    std::string output;  // for stdout
};

/// The bindings of every library the player links, so that each class is
/// made with the walk the player reads it with.
std::span<const ClassBinding> GetBuildDataClassBindings();

/// Registers the classes once per process.
void InitializeBuildDataClasses();

/// Builds the data folder outFolder (which must not exist or be empty) from
/// the description at descriptionPath. extraAssemblies (paths, relative to
/// the working folder) follow the description's own "assemblies": a build
/// tree adds the assemblies it compiled without a description of its own.
BuildDataResult BuildDataFolder(const std::string& descriptionPath, const std::string& outFolder,
                                const std::vector<std::string>& extraAssemblies = {});

/// A fresh object's fields as a description's "fields" would give them.
BuildDataResult DescribeClassFields(const std::string& className);
