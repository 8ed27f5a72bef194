/*
 * Gives each path a file index and turns indices back into paths. The lower-cased path is the
 * lookup key, while the first spelling is what callers get back, so "Data/A" and "data/a" share
 * one index.
 */
#include "Runtime/Serialize/Persistence/PathNamePersistentManager.h"

#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"

PathNamePersistentManager::PathNamePersistentManager(int options, int cacheBlockCount)
    : PersistentManager(options, cacheBlockCount)
{
}

PathNamePersistentManager::~PathNamePersistentManager()
{
    m_PathNames.clear();
    m_PathIndex.clear();
}

int PathNamePersistentManager::InsertFileIdentifierInternal(const FileIdentifier& record, bool create)
{
    return InsertPathNameInternal(record.pathName, create);
}

int PathNamePersistentManager::InsertPathNameInternal(std::string_view path, bool create)
{
    std::string key = ToLower(std::string(path));
    auto found = m_PathIndex.find(key);
    if (found != m_PathIndex.end())
        return found->second;
    if (!create)
        return -1;
    // The next index is the current count; the path list and the base class's stream slots must
    // therefore grow together, one entry each per new path.
    const int fileIndex = int(m_PathNames.size());
    m_PathIndex.emplace(std::move(key), fileIndex);
    m_PathNames.emplace_back(path);
    AddStreamSlot();
    return fileIndex;
}

std::string PathNamePersistentManager::PathIDToPathNameInternal(int fileIndex)
{
    // An index out of range, such as the -1 of a failed lookup, gives an empty path.
    if (fileIndex < 0 || size_t(fileIndex) >= m_PathNames.size())
        return {};
    return m_PathNames[size_t(fileIndex)];
}

FileIdentifier PathNamePersistentManager::PathIDToFileIdentifierInternal(int fileIndex)
{
    FileIdentifier record;
    record.pathName = PathIDToPathNameInternal(fileIndex);
    record.type = 0;
    return record;
}
