#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/Parser/ShaderParserMessages.h"

namespace
{
struct CaseInsensitiveLess
{
    using is_transparent = void;
    bool operator()(const std::string& a, const std::string& b) const { return StrICmp(a.c_str(), b.c_str()) < 0; }
    bool operator()(const std::string& a, const char* b) const { return StrICmp(a.c_str(), b) < 0; }
    bool operator()(const char* a, const std::string& b) const { return StrICmp(a, b.c_str()) < 0; }
};

// Shaders parse on the loading thread while the main thread asks for tag
// names, so the map and its spellings share one lock.
std::mutex s_TagMutex;
std::map<std::string, int, CaseInsensitiveLess>* s_TagIds = nullptr;
std::vector<const std::string*>* s_TagNames = nullptr;  // id -> key in s_TagIds
}  // namespace

int GetShaderTagID(const char* text)
{
    if (!text)
        text = "";
    std::lock_guard<std::mutex> lock(s_TagMutex);
    if (!s_TagIds)
    {
        s_TagIds = new std::map<std::string, int, CaseInsensitiveLess>();
        s_TagNames = new std::vector<const std::string*>();
    }
    // Most tags were seen before: look up without making a key.
    auto found = s_TagIds->find(text);
    if (found != s_TagIds->end())
        return found->second;
    auto it = s_TagIds->emplace(text, int(s_TagIds->size())).first;
    s_TagNames->push_back(&it->first);
    return it->second;
}

const char* GetShaderTagName(int id)
{
    std::lock_guard<std::mutex> lock(s_TagMutex);
    if (!s_TagNames || id < 0 || size_t(id) >= s_TagNames->size())
        return kUnknownTagName;
    // Map keys never move or change, so the text outlives the lock.
    return (*s_TagNames)[size_t(id)]->c_str();
}
