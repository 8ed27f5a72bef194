#pragma once
// The core of vorna-build-data: turns a data-folder description (JSON) into
// the files the player loads: the global managers and level 0 in "mainData",
// level i + 1 in "level<i>", each level's "sharedassets<i>.assets" with its
// PreloadData at local id 1, the built-in resource file "vorna default
// resources" with its objects at the local ids given, and the assemblies
// under "Managed/".
//
// Description (JSON with // comments):
//   {"managers": [OBJECT, ...],
//    "levels": [{"objects": [OBJECT | GAMEOBJECT | INSTANCE, ...], "assets": [OBJECT, ...],
//                "include": ["file.json", ...]}, ...],
//    "assets": [OBJECT, ...],
//    "assemblies": ["path.dll" | {"file": "path.dll", "name": "Folder/Name.dll"}, ...],
//    "resources": [OBJECT with "localId": N, ...],
//    "owners": [{"localId": N, "class": "Shader", "name": "Font.shader", "owner": "who writes it"}, ...],
//    "include": ["file.json", ...]}
//   OBJECT = {"class": "Transform" | "script": "ClassName", "name": "handle",
//             "fields": {...}, "files": {"field": "path"}, "text": "path"}
//   GAMEOBJECT = {"gameObject": "Player", "tag": "Player", "layer": "Water", "active": true,
//                 "position": [x, y, z], "euler": [x, y, z], "scale": [x, y, z],
//                 "components": [OBJECT without "name", ...],
//                 "children": [GAMEOBJECT | INSTANCE, ...]}
//   INSTANCE = {"prefab": "Prefabs/gun.json", "name": "Gun", "position": [x, y, z], "euler": [x, y, z]}
//     ("position" and "euler", when given, replace the prefab root's own)
// A game object written as an object becomes plain entries named by path:
// "Player", its transform "Player#Transform", "Player/Gun" and
// "Player/Gun#ProjectileWeapon" (a second one of a class "...#2"). Tags and
// layers are names of the description's TagManager.
// An included file holds the keys of the place that includes it (a level's,
// or the top's without "levels"); a prefab file holds one GAMEOBJECT. Under
// "children" an INSTANCE copies the prefab as scene objects; a reference
// "Prefabs/bullet" (or "Prefabs/bullet#Rigidbody") to a prefab file
// "Prefabs/bullet.json" writes its root once as a persistent hierarchy.
// Names inside a prefab file name its objects by the file's own root name.
//
// "fields" are named as the class's field walk names them (vorna-inspect
// --json, or vorna-build-data --fields CLASS), a script's by their C# names;
// fields not named keep the class's defaults. A reference is the "name" of
// another object (or of a game object, for one of its components), or null.
// Scene names are unique per level, all others across the description. An
// OBJECT with "script" is a MonoBehaviour of that class; the builder hosts
// the managed runtime over the assemblies, gives each class used one
// MonoScript in mainData and lists it in the MonoManager's "m_Scripts".
// "files" fills a byte-array or text field with a file's bytes; "text" is
// the same for "m_Script".
//
// Imported assets (in "assets", a level's "assets" or "resources"; paths
// relative to the content folder):
//   {"class": "Mesh", "import": "Generated/fighter.mesh.json"}: the mesh file
//     (vertices, normals, uv, subMeshes) through the mesh's own editing
//     calls, bounds computed as the mesh computes them;
//   {"class": "Texture2D", "import": "Generated/Ring.png", "format": "RGBA32" |
//     "RGB24" | "Alpha8", "mips": true | false}: a PNG through the engine's
//     decoder (default RGBA32 with mips); Alpha8 takes a grey or colour
//     picture's red channel, a picture with alpha its alpha;
//   {"class": "Material", "shader": "Diffuse shader", "properties": {"_Color":
//     [r, g, b, a], "_Shininess": 0.5, "_MainTex": "Palette texture"}}: into
//     "m_Shader" and "m_SavedProperties" (a texture may also be {"texture",
//     "scale": [x, y], "offset": [x, y]}).
// "fields" still lie over what the import made. "owners" names who writes
// the built-in rows a description does not; each must be a row of the
// engine's table. A resource at a row's local id must be of the row's class.
//
// Placement: the top's "assets" (and persistent prefabs) go to the shared
// assets of the lowest level that reaches them and are left out when none
// does; a level's own "assets" stay in its shared assets. Each PreloadData
// lists every asset its level reaches, in any file.
// Every path is relative to the description's folder, except imports and
// the "files" and "text" paths under "Generated/", which name the content
// build's output and are relative to the content folder.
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

struct BuildDataOptions
{
    /// Paths relative to the working folder, after the description's own
    /// "assemblies": a build tree adds the assemblies it compiled.
    std::vector<std::string> extraAssemblies;
    /// Where the JSON report goes; none when empty. With a report the
    /// steps are also logged to stderr.
    std::string reportPath;
    /// The folder "import" paths are relative to (generated content lives
    /// in the build tree); the description's folder when empty.
    std::string contentFolder;
};

/// The bindings of every library the player links, so that each class is
/// made with the walk the player reads it with.
std::span<const ClassBinding> GetBuildDataClassBindings();

/// Registers the classes once per process.
void InitializeBuildDataClasses();

/// Builds the data folder outFolder (which must not exist or be empty) from
/// the description at descriptionPath.
BuildDataResult BuildDataFolder(const std::string& descriptionPath, const std::string& outFolder,
                                const BuildDataOptions& options = {});

/// A fresh object's fields as a description's "fields" would give them.
BuildDataResult DescribeClassFields(const std::string& className);
