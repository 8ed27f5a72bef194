#pragma once
// The classes the serialized-file fuzz target and its corpus tool register:
// the engine's own, plus an image asset whose pixels may live in the ".res"
// companion, so that fuzzed files reach the (count, offset) array reads.
#include <cstdint>

#include "Tools/Serialize/ResourceImageAsset.h"

/// The image asset of the tools, under the name the fuzz code uses.
using FuzzImage = ResourceImageAsset;

/// Sets up the object model with the engine's classes and FuzzImage. Once.
void InitializeFuzzClasses();
