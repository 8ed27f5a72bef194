/*
 * Keeps one process-wide copy of the shell's connection functions, so the caller's table may go
 * away after installing.
 */
#include "Runtime/Platform/ShellWWWConnections.h"

namespace
{
ShellWWWConnections s_Connections;
}

void SetShellWWWConnections(const ShellWWWConnections* connections)
{
    s_Connections = connections ? *connections : ShellWWWConnections{};
}

const ShellWWWConnections& GetShellWWWConnections()
{
    return s_Connections;
}
