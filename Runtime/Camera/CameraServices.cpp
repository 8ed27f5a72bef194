#include "Runtime/Camera/CameraServices.h"

namespace
{
RenderTextureServices* s_RenderTextureServices = nullptr;
CameraPipelineHooks s_PipelineHooks;
}  // namespace

void InstallRenderTextureServices(RenderTextureServices* services)
{
    s_RenderTextureServices = services;
}

RenderTextureServices* GetRenderTextureServices()
{
    return s_RenderTextureServices;
}

CameraPipelineHooks& GetCameraPipelineHooks()
{
    return s_PipelineHooks;
}
