#pragma once
// Imported assets of vorna-build-data: mesh files and PNG pictures made into
// engine objects through the engine's own calls, and a material's shader and
// properties given by name. Each returns the reason when it refuses, and
// then leaves the object as it found it or empty; never half an import.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class Mesh;
class Texture2D;

/// A mesh file's text (see DataFolderBuilder.h) into mesh.
std::optional<std::string> ImportMeshFile(Mesh& mesh, const std::string& text, const std::string& path);

/// PNG bytes into texture as format (Alpha8, RGB24 or RGBA32), with its mip
/// chain when mips is set.
std::optional<std::string> ImportTextureFile(Texture2D& texture, const std::string& bytes, int format, bool mips,
                                             const std::string& path);

/// The texture format a description's "format" names; -1 for none.
int TextureFormatFromName(const std::string& name);

/// "shader" and "properties" of a Material entry as the fields "m_Shader"
/// and "m_SavedProperties", added to fields (which must not hold them).
std::optional<std::string> MaterialImportFields(const nlohmann::json& entry, nlohmann::json& fields);
