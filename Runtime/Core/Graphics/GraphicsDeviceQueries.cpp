/*
 * Holds the one pointer to the installed queries, which each install overwrites, and checks it for
 * null before asking about sRGB.
 */
#include "Runtime/Core/Graphics/GraphicsDeviceQueries.h"

namespace
{
GraphicsDeviceQueries* s_Queries = nullptr;
}

void InstallGraphicsDeviceQueries(GraphicsDeviceQueries* queries)
{
    s_Queries = queries;
}

bool HasGraphicsDevice()
{
    return s_Queries != nullptr;
}

bool HasSRGBTextureSupport()
{
    return s_Queries && s_Queries->HasSRGBTextureSupport();
}

GraphicsDeviceQueries* GetGraphicsDeviceQueries()
{
    return s_Queries;
}
