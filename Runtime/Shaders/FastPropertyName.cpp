/*
 * Turns shader property names into 32-bit ids and back through one table shared by the process.
 * Init looks a name up and, when it is new, asks the device's built-in tables before it hands out
 * the next ordinary number. One mutex guards the table, its reverse list and the counter; the id
 * itself sits in the caller's struct, so comparing ids needs no lock.
 */
#include "Runtime/Shaders/FastPropertyName.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Serialize/WebStream/Crc32.h"
#include "Runtime/Shaders/ShadersMessages.h"

namespace
{
// The interned names. Node-based, so a key's characters stay where they are
// until clean-up and GetName can hand them out.
struct NameTable
{
    std::map<std::string, int32_t, std::less<>> ids;
    std::vector<const char*> ordinaryNames;  // by ordinary id; null when not in the map
};

std::mutex s_NamesMutex;
NameTable* s_Names = nullptr;  // guarded by s_NamesMutex
int32_t s_Counter = 0;         // guarded by s_NamesMutex; never reset

NameTable& NamesLocked()
{
    if (s_Names == nullptr)
        s_Names = new NameTable;
    return *s_Names;
}

// Call with the names mutex held, since counter is the shared one. It moves only when no built-in
// table knows the name, so built-in names use up no ordinary number.
int32_t Classify(const char* name, int32_t& counter)
{
    int builtin = -1;
    if (FindBuiltinVector(name, builtin))
        return int32_t(kFastPropertyBuiltinVectorBit | uint32_t(builtin));
    if (FindBuiltinMatrix(name, builtin))
        return int32_t(kFastPropertyBuiltinMatrixBit | uint32_t(builtin));
    if (FindBuiltinTexture(name, builtin))
        return int32_t(kFastPropertyBuiltinTextureBits | uint32_t(builtin));
    return counter++;
}

}  // namespace

int32_t FastPropertyName::Init(const char* name)
{
    if (name == nullptr)
    {
        index = -1;
        return index;
    }
    // The built-in tables have to be there before Classify searches them.
    BuiltinParamNameTables::Create();
    std::lock_guard<std::mutex> lock(s_NamesMutex);
    NameTable& names = NamesLocked();
    auto found = names.ids.find(std::string_view(name));
    if (found != names.ids.end())
    {
        index = found->second;
        return index;
    }
    const int32_t id = Classify(name, s_Counter);
    auto inserted = names.ids.emplace(std::string(name), id).first;
    if ((uint32_t(id) & kFastPropertyClassMask) == 0)
    {
        // Numbers go on after a clean-up, so the list can have gaps: with the counter at 5, the
        // first new ordinary name makes it six long and slots 0 to 4 stay null.
        if (names.ordinaryNames.size() <= size_t(id))
            names.ordinaryNames.resize(size_t(id) + 1, nullptr);
        names.ordinaryNames[size_t(id)] = inserted->first.c_str();
    }
    index = id;
    return index;
}

const char* FastPropertyName::GetName() const
{
    // -1 has both class bits set and would otherwise be taken for a built-in texture.
    if (index == -1)
        return kPropertyNameNotInitialized;
    const char* builtin = nullptr;
    switch (uint32_t(index) & kFastPropertyClassMask)
    {
    case kFastPropertyBuiltinVectorBit: builtin = GetBuiltinVectorName(BuiltinIndex()); break;
    case kFastPropertyBuiltinMatrixBit: builtin = GetBuiltinMatrixName(BuiltinIndex()); break;
    case kFastPropertyBuiltinTextureBits: builtin = GetBuiltinTextureName(BuiltinIndex()); break;
    default:
    {
        std::lock_guard<std::mutex> lock(s_NamesMutex);
        if (s_Names != nullptr && size_t(index) < s_Names->ordinaryNames.size() &&
            s_Names->ordinaryNames[size_t(index)] != nullptr)
            return s_Names->ordinaryNames[size_t(index)];
        return kPropertyNameNotInitialized;
    }
    }
    return builtin != nullptr ? builtin : kPropertyNameNotInitialized;
}

FastPropertyName MakeFastPropertyName(const char* name)
{
    return FastPropertyName(name);
}

uint32_t GetPropertyNameHash(const char* name)
{
    if (name == nullptr)
        return 0;
    // The complement is taken before the mask, which keeps the low 28 bits.
    return ~ComputeCRC32(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(name), std::strlen(name)) & 0x0FFFFFFFu;
}

int32_t FindPropertyByNameHash(uint32_t hash)
{
    std::lock_guard<std::mutex> lock(s_NamesMutex);
    int32_t result = -1;
    if (s_Names == nullptr)
        return result;
    // Each name is hashed afresh, so the cost of a lookup grows with the whole table.
    for (const auto& [name, id] : s_Names->ids)
        if (GetPropertyNameHash(name.c_str()) == hash)
            result = id;
    return result;
}

void CleanupFastPropertyNames()
{
    {
        std::lock_guard<std::mutex> lock(s_NamesMutex);
        delete s_Names;
        s_Names = nullptr;
    }
    BuiltinParamNameTables::Destroy();
}

int32_t GetFastPropertyNameCounter()
{
    std::lock_guard<std::mutex> lock(s_NamesMutex);
    return s_Counter;
}
