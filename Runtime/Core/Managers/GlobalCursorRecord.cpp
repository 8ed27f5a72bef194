/*
 * Keeps one file-local cursor record and hands it out by value, so callers cannot alter it.
 */
#include "Runtime/Core/Managers/GlobalCursorRecord.h"

#include "Runtime/Core/Object/Object.h"

namespace
{
GlobalCursorRecord s_Record;
}

void SetGlobalComponentRecord(const Object* texture, float hotspotX, float hotspotY)
{
    if (!texture)
        return;
    s_Record.textureInstanceId = texture->GetInstanceId();
    s_Record.hotspotX = hotspotX;
    s_Record.hotspotY = hotspotY;
}

void ClearGlobalComponentRecord()
{
    // A default-constructed record has id 0, which marks it empty.
    s_Record = GlobalCursorRecord();
}

GlobalCursorRecord GetGlobalComponentRecord()
{
    return s_Record;
}
