/*
 * Holds the one process-wide input bridge, falling back to a do-nothing default that is never
 * destroyed early.
 */
#include "Runtime/Platform/PlatformInputBridge.h"

namespace
{
PlatformInputBridge s_NoPlayer;
PlatformInputBridge* s_Bridge = &s_NoPlayer;
}  // namespace

void InstallPlatformInputBridge(PlatformInputBridge* bridge)
{
    s_Bridge = bridge ? bridge : &s_NoPlayer;
}

PlatformInputBridge& GetPlatformInputBridge()
{
    return *s_Bridge;
}
