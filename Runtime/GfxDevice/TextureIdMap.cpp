/*
 * Keeps the process-wide table from texture ids to native names, refusing the null and reserved
 * ids on insertion so that a lookup of them always reads 0.
 */
#include "Runtime/GfxDevice/TextureIdMap.h"

namespace
{
bool IsStorableKey(int32_t key)
{
    return key != 0 && key != TextureIdMap::kEmptyKey && key != TextureIdMap::kDeletedKey;
}
}  // namespace

uint32_t TextureIdMap::Find(TextureID id) const
{
    const auto found = m_Names.find(id.m_ID);
    return found != m_Names.end() ? found->second : 0;
}

bool TextureIdMap::Update(TextureID id, uint32_t nativeName)
{
    if (!IsStorableKey(id.m_ID))
        return false;
    // Erasing rather than storing 0 keeps Size counting just ids that have a name.
    if (nativeName == 0)
        m_Names.erase(id.m_ID);
    else
        m_Names[id.m_ID] = nativeName;
    return true;
}

void TextureIdMap::Remove(TextureID id)
{
    m_Names.erase(id.m_ID);
}

TextureIdMap& GetTextureIdMap()
{
    static TextureIdMap s_Map;
    return s_Map;
}
