#pragma once
// The built-in resource table: the engine's own assets (internal shaders,
// the default font, primitive meshes, the default GUI skin and its
// textures, a few engine scripts), found by (name, class id) in the one data
// file that ships with every build.
//
// The table is not an engine object and is never serialized. One exists
// from engine start-up (a start-up/shut-down pair) to shut-down; it stays
// empty until the graphics initialisation fills it (SetupBuiltinResourceTable),
// so every lookup before that answers null without a message. A row only
// reserves the instance id of its (file, local id); the object is loaded on
// the first lookup. Main thread only.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Object;

/// One row of the table.
struct BuiltinResourceEntry
{
    const char* name;    // static text, e.g. "Arial.ttf"
    int32_t classId;     // -1 when the class name is unknown to the registry
    int32_t localId;     // inside the built-in resource file
    int32_t instanceId;  // reserved when the row is added; 0 without a persistent manager
};

/// A row of the engine's resources as the code lists them: the class by name.
struct BuiltinResourceRow
{
    int32_t localId;
    const char* name;
    const char* className;
};

/// The engine's rows in the order RegisterEngineResources adds them.
std::span<const BuiltinResourceRow> GetEngineResourceRows();

class BuiltinResourceTable
{
public:
    /// Sets the resource file path (GetBuiltinResourcesFilePath) and adds
    /// every engine row. A second call starts from an empty table, so a
    /// repeated start-up never doubles rows.
    void RegisterEngineResources();
    /// Adds a row for the object at localId of the current resource file.
    /// name must outlive the table (the engine's names are static texts).
    /// The table stays sorted: by name in strcmp order, then class id.
    void AddEntry(int32_t localId, const char* name, const char* className);

    /// The object of the row (name, classId), loaded on demand. Null
    /// without a message when no row has exactly that name and class (a
    /// base class of the row's class misses too). Null with an error when
    /// the row's object cannot be loaded or is of another class.
    Object* FindResource(int classId, std::string_view name) const;
    template <class T>
    T* FindResource(std::string_view name) const
    {
        return static_cast<T*>(FindResource(T::kClassId, name));
    }

    std::span<const BuiltinResourceEntry> GetEntries() const { return m_Entries; }
    const std::string& GetResourceFilePath() const { return m_ResourceFilePath; }
    void SetResourceFilePath(std::string path) { m_ResourceFilePath = std::move(path); }

private:
    std::vector<BuiltinResourceEntry> m_Entries;  // sorted
    std::string m_ResourceFilePath;
};

/// The single table; null before engine start-up and after shut-down.
BuiltinResourceTable* GetBuiltinResourceTable();
/// Start-up/shut-down pair (registered at order 0): an empty table, and its
/// release. Creating over an existing table keeps it.
void CreateBuiltinResourceTable();
void DestroyBuiltinResourceTable();
/// Fills the table with the engine's rows; the graphics initialisation calls it.
void SetupBuiltinResourceTable();

/// FindResource on the single table; null without a message when there is
/// no table.
Object* FindBuiltinResource(int classId, std::string_view name);
template <class T>
T* FindBuiltinResource(std::string_view name)
{
    return static_cast<T*>(FindBuiltinResource(T::kClassId, name));
}

/// Where RegisterEngineResources takes the resource file path from. The
/// default answers kBuiltinResourcesFileName, which start-up remaps onto the
/// data folder; null restores the default.
using BuiltinResourcesPathFunction = std::string (*)();
void SetBuiltinResourcesPathFunction(BuiltinResourcesPathFunction function);
std::string GetBuiltinResourcesFilePath();
