/*
 * Keeps the process-wide keyword table and the set of keywords that are on now. Table functions
 * hold one mutex, and all but Cleanup reach the table through a helper that builds it on demand,
 * so no call to Init is needed first. Switching a keyword by name registers it, then changes its
 * bit in the global set, which the mutex does not cover.
 */
#include "Runtime/Shaders/ShaderKeywords.h"

#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace
{
// A name's position becomes its index, so the order must follow BuiltinShaderKeyword: "SPOT" is 0,
// "HDR_LIGHT_PREPASS_ON" is 18. The assertion below checks only the count.
constexpr const char* kBuiltinKeywordNames[] = {
    "SPOT",           "DIRECTIONAL",     "DIRECTIONAL_COOKIE",    "POINT",          "POINT_COOKIE",
    "SHADOWS_OFF",    "SHADOWS_DEPTH",   "SHADOWS_SCREEN",        "SHADOWS_CUBE",   "SHADOWS_SOFT",
    "SHADOWS_SPLIT_SPHERES", "SHADOWS_NATIVE", "LIGHTMAP_OFF",    "LIGHTMAP_ON",    "DIRLIGHTMAP_OFF",
    "DIRLIGHTMAP_ON", "VERTEXLIGHT_ON",  "SOFTPARTICLES_ON",      "HDR_LIGHT_PREPASS_ON",
};
static_assert(std::size(kBuiltinKeywordNames) == kBuiltinShaderKeywordCount, "one name per built-in keyword");

struct KeywordTable
{
    std::map<std::string, ShaderKeyword, std::less<>> indices;
    // Points at the map's own keys, which stay in place as the map grows.
    std::vector<const std::string*> names;  // by index
};

std::mutex s_KeywordMutex;
KeywordTable* s_Keywords = nullptr;  // guarded by s_KeywordMutex
ShaderKeywordSet s_GlobalKeywords;

// The caller holds the mutex and has checked that the name is new; a duplicate would add a second
// entry to names but none to indices.
ShaderKeyword InsertLocked(KeywordTable& table, std::string_view name)
{
    const ShaderKeyword keyword = ShaderKeyword(table.names.size());
    auto inserted = table.indices.emplace(std::string(name), keyword).first;
    table.names.push_back(&inserted->first);
    return keyword;
}

KeywordTable& KeywordsLocked()
{
    if (s_Keywords == nullptr)
    {
        s_Keywords = new KeywordTable;
        for (const char* name : kBuiltinKeywordNames)
            InsertLocked(*s_Keywords, name);
    }
    return *s_Keywords;
}
}  // namespace

ShaderKeyword ShaderKeywordMap::Create(const char* name)
{
    std::lock_guard<std::mutex> lock(s_KeywordMutex);
    KeywordTable& table = KeywordsLocked();
    const std::string_view key = name != nullptr ? std::string_view(name) : std::string_view();
    auto found = table.indices.find(key);
    if (found != table.indices.end())
        return found->second;
    // Tested after the lookup, so a full table still finds the names it holds.
    if (table.names.size() >= size_t(kMaxShaderKeywords))
        return kShaderKeywordNone;
    return InsertLocked(table, key);
}

bool ShaderKeywordMap::Find(const char* name, ShaderKeyword& outKeyword)
{
    std::lock_guard<std::mutex> lock(s_KeywordMutex);
    KeywordTable& table = KeywordsLocked();
    auto found = table.indices.find(name != nullptr ? std::string_view(name) : std::string_view());
    if (found == table.indices.end())
        return false;
    outKeyword = found->second;
    return true;
}

std::string ShaderKeywordMap::GetName(ShaderKeyword keyword)
{
    std::lock_guard<std::mutex> lock(s_KeywordMutex);
    KeywordTable& table = KeywordsLocked();
    if (keyword < 0 || size_t(keyword) >= table.names.size())
        return std::string();
    return *table.names[size_t(keyword)];
}

int ShaderKeywordMap::GetCount()
{
    std::lock_guard<std::mutex> lock(s_KeywordMutex);
    return int(KeywordsLocked().names.size());
}

void ShaderKeywordMap::Init()
{
    std::lock_guard<std::mutex> lock(s_KeywordMutex);
    KeywordsLocked();
}

// Bits in the global set stay as they are, while keywords registered later may get other indices
// than before.
void ShaderKeywordMap::Cleanup()
{
    std::lock_guard<std::mutex> lock(s_KeywordMutex);
    delete s_Keywords;
    s_Keywords = nullptr;
}

ShaderKeywordSet& GlobalShaderKeywords()
{
    return s_GlobalKeywords;
}

void EnableGlobalShaderKeyword(const char* name)
{
    s_GlobalKeywords.Enable(ShaderKeywordMap::Create(name));
}

void DisableGlobalShaderKeyword(const char* name)
{
    s_GlobalKeywords.Disable(ShaderKeywordMap::Create(name));
}
