/*
 * Holds the single hook record that installers fill and cameras read.
 */
#include "Runtime/Camera/CameraServices.h"

namespace
{
CameraPipelineHooks s_PipelineHooks;
}  // namespace

CameraPipelineHooks& GetCameraPipelineHooks()
{
    return s_PipelineHooks;
}
