#pragma once
// The texture-drawing record as the managed side lays it out, and the hook
// through which tests see each drawing call.
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"

typedef struct _MonoObject MonoObject;

/// InternalDrawTextureArguments: 72 bytes on a 64-bit runtime.
struct ScriptingDrawTextureArguments
{
    Rectf screenRect;
    MonoObject* texture;
    Rectf sourceRect;
    int32_t leftBorder;
    int32_t rightBorder;
    int32_t topBorder;
    int32_t bottomBorder;
    ColorRGBA32 color;
    MonoObject* mat;
};

static_assert(sizeof(void*) != 8 || sizeof(ScriptingDrawTextureArguments) == 72);

/// Sees each Graphics.DrawTexture record before it draws; null removes it.
using GraphicsDrawTextureHook = void (*)(const ScriptingDrawTextureArguments& arguments);
void SetGraphicsDrawTextureHookForTests(GraphicsDrawTextureHook hook);
