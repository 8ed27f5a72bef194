#pragma once
// The renderer classes the cloth tests need beside what the physics test
// support binds: the renderer base (the cloth renderer's) and the skinned
// renderer (the skinned cloth's), added once for the whole program.
#include <vector>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Player/PlayerStartup.h"

inline void AddClothRendererBindings()
{
    static const bool added = [] {
        static std::vector<ClassBinding> more;
        for (const ClassBinding& binding : GetRendererClassBindings())
            if (binding.classId == Renderer::kClassId || binding.classId == SkinnedMeshRenderer::kClassId)
                more.push_back(binding);
        AddEngineClassBindings(more);
        return true;
    }();
    (void)added;
}
