// The class bindings of the renderer components.
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/Renderer.h"

namespace
{
void InitializeRenderer()
{
    Renderer::InitializeClass();
}
void CleanupRenderer()
{
    Renderer::CleanupClass();
}
void InitializeMeshRenderer()
{
    MeshRenderer::InitializeClass();
}
void InitializeMeshFilter()
{
    MeshFilter::InitializeClass();
}

// Renderer is abstract: no factory.
constexpr ClassBinding kRendererBindings[] = {
    ClassBinding{Renderer::kClassId, Renderer::kClassName, int(sizeof(Renderer)), nullptr, &InitializeRenderer,
                 nullptr, &CleanupRenderer},
    BindClass<MeshRenderer>(&InitializeMeshRenderer),
    BindClass<MeshFilter>(&InitializeMeshFilter),
};
}  // namespace

std::span<const ClassBinding> GetRendererClassBindings()
{
    return kRendererBindings;
}
