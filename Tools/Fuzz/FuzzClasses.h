#pragma once
// The classes the serialized-file fuzz target and its corpus tool register:
// the engine's own (particle systems included), plus an image asset whose pixels may live in the ".res"
// companion, so that fuzzed files reach the (count, offset) array reads.
// Also the files that patch inputs are laid over.
#include <cstdint>
#include <string>
#include <vector>

#include "Tools/Serialize/ResourceImageAsset.h"

/// The image asset of the tools, under the name the fuzz code uses.
using FuzzImage = ResourceImageAsset;

class Object;

/// Sets up the object model with the engine's classes (the core, the
/// serialization managers, meshes and the renderer components) and
/// FuzzImage. Once.
void InitializeFuzzClasses();

/// A scene of mesh filters and mesh renderers over one mesh of two
/// sub-meshes, the second renderer statically batched with three material
/// slots, a sub-mesh index past the mesh and a lightmap index (made anew at
/// each call; the objects stay alive).
std::vector<Object*> MakeFuzzRendererScene();

/// A game object with a transform and a particle system whose sixteen
/// modules are all on (made anew at each call; the objects stay alive).
std::vector<Object*> MakeFuzzParticleSystem();

/// A file the writer made, with its ".res" companion (empty when it has none).
struct FuzzBaseFile
{
    std::string name;
    std::vector<uint8_t> file;
    std::vector<uint8_t> image;
};

/// The files a patch input is XORed over, made once (InitializeFuzzClasses
/// first): the tags alone; a GameObject/Transform hierarchy of two levels;
/// a child whose parent lies in another file (an external reference); the
/// hierarchy with type trees, the transform's an older layout; image assets
/// whose pixels lie in the companion; the renderer scene; a particle system
/// with every module on.
const std::vector<FuzzBaseFile>& GetFuzzBaseFiles();
