#pragma once
// Renaming registries: the history of field and type names that changed in
// the data format, registered by class code at start-up, so that data stored
// under an old name can be matched to the new one. The converting read of
// objects stored with another layout consults them (StoredLayoutConversion.h).
// Both store the caller's C-string pointers: pass string literals.
//
// Made by a start-up callback and freed by its shut-down callback, under
// the Manager label. Filled before any loading thread exists; main thread.
#include <vector>

/// Records that className's field newFieldName was once called
/// oldFieldName. A repeated triple adds nothing.
void RegisterFieldRenaming(const char* className, const char* oldFieldName, const char* newFieldName);
/// Records that data of type oldTypeName may be read as newTypeName. Pairs
/// may repeat; each registration is kept.
void RegisterTypeRenaming(const char* oldTypeName, const char* newTypeName);
/// Empties both registries (when the persistent manager goes away).
void ClearTypeRenamings();
/// Registers the engine's fixed type-renaming table, in its order (when the
/// persistent manager is made).
void RegisterTypeRenamingTable();

/// The old names of className's field newFieldName, byte-wise ascending.
std::vector<const char*> FindOldFieldNames(const char* className, const char* newFieldName);
/// The new names registered for oldTypeName, in registration order.
std::vector<const char*> FindTypeRenamings(const char* oldTypeName);
/// Every type renaming as (old, new), old names byte-wise ascending, equal
/// old names in registration order.
std::vector<std::pair<const char*, const char*>> GetAllTypeRenamings();

/// The start-up and shut-down callbacks; exposed for tests, which run no
/// start-up table.
void CreateTypeRenamings();
void DestroyTypeRenamings();
