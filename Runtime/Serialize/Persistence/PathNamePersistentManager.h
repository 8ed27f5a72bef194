#pragma once
// The engine's persistent manager: files are identified by path name,
// matched ASCII case-insensitively (the index is keyed by the lower-cased
// path), while the path names keep the spelling first inserted.
#include <map>
#include <string>
#include <vector>

#include "Runtime/Serialize/Persistence/PersistentManager.h"

class PathNamePersistentManager : public PersistentManager
{
public:
    PathNamePersistentManager(int options, int cacheBlockCount);
    ~PathNamePersistentManager() override;

    int InsertFileIdentifierInternal(const FileIdentifier& record, bool create) override;
    int InsertPathNameInternal(std::string_view path, bool create) override;
    std::string PathIDToPathNameInternal(int fileIndex) override;
    FileIdentifier PathIDToFileIdentifierInternal(int fileIndex) override;

private:
    std::map<std::string, int> m_PathIndex;  // lower-cased path -> file index
    std::vector<std::string> m_PathNames;    // by file index, as first inserted
};
