/*
 * Keeps one process-wide copy of the shell's query table, empty until one is installed.
 */
#include "Runtime/Platform/ShellDeviceQueries.h"

namespace
{
ShellDeviceQueries s_Queries;
}

void SetShellDeviceQueries(const ShellDeviceQueries* queries)
{
    s_Queries = queries ? *queries : ShellDeviceQueries();
}

const ShellDeviceQueries& GetShellDeviceQueries()
{
    return s_Queries;
}
