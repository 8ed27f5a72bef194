// The class bindings of the renderer components and their animation
// bindings.
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/RendererAnimationBindings.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Meshes/TrailRenderer.h"

namespace
{
// The renderer's own class set-up runs first and its animation bindings are registered second, so
// a registered binding never exists before the class it serves has been initialized.
// CleanupRenderer undoes the two steps in the opposite order.
void InitializeRenderer()
{
    Renderer::InitializeClass();
    RegisterRendererAnimationBindings();
}
void CleanupRenderer()
{
    // The bindings go before the class clean-up, the reverse of InitializeRenderer, so nothing
    // stays registered for a class already taken down.
    UnregisterRendererAnimationBindings();
    Renderer::CleanupClass();
}
void InitializeMeshRenderer()
{
    MeshRenderer::InitializeClass();
}
void InitializeSkinnedMeshRenderer()
{
    SkinnedMeshRenderer::InitializeClass();
}
void CleanupSkinnedMeshRenderer()
{
    SkinnedMeshRenderer::CleanupClass();
}
void InitializeMeshFilter()
{
    MeshFilter::InitializeClass();
}
void InitializeTrailRenderer()
{
    TrailRenderer::InitializeClass();
}

// Renderer is abstract: no factory.
constexpr ClassBinding kRendererBindings[] = {
    ClassBinding{Renderer::kClassId, Renderer::kClassName, int(sizeof(Renderer)), nullptr, &InitializeRenderer,
                 nullptr, &CleanupRenderer},
    BindClass<MeshRenderer>(&InitializeMeshRenderer),
    BindClass<MeshFilter>(&InitializeMeshFilter),
    BindClass<SkinnedMeshRenderer>(&InitializeSkinnedMeshRenderer, nullptr, &CleanupSkinnedMeshRenderer),
    BindClass<TrailRenderer>(&InitializeTrailRenderer),
};
}  // namespace

// The span views the constant table above, which lasts for the whole run, so the caller may keep
// it and frees nothing.
std::span<const ClassBinding> GetRendererClassBindings()
{
    return kRendererBindings;
}
