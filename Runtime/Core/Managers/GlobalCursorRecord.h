#pragma once
// The global cursor record: the texture and hotspot of the cursor the
// player shows when nothing else asks for one. The player settings fill it
// with their default cursor; engine clean-up empties it. It holds the
// texture's instance id, not a pointer, so a texture destroyed since
// resolves to nothing instead of dangling. Main thread only.
#include <cstdint>

class Object;

struct GlobalCursorRecord
{
    int32_t textureInstanceId = 0;  // 0 when empty
    float hotspotX = 0.0f;
    float hotspotY = 0.0f;
};

/// Stores the texture's instance id and the hotspot. A null texture leaves
/// the record unchanged.
void SetGlobalComponentRecord(const Object* texture, float hotspotX, float hotspotY);
/// Empties the record.
void ClearGlobalComponentRecord();
/// A copy of the record.
GlobalCursorRecord GetGlobalComponentRecord();
