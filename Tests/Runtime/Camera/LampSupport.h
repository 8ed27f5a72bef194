#pragma once
// Lights and light lists as the render loops' tests set them up: a lamp on a
// game object of its own, every visible node lit by every active light, and
// a sphere to light.
#include <cmath>
#include <cstdint>
#include <vector>

#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshScriptAccess.h"

namespace LampSupportDetail
{
template <class T>
T* MadeFromCode()
{
    Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    object->FinishLoad(kFinishLoadCreatedFromCode);
    return static_cast<T*>(object);
}
}  // namespace LampSupportDetail

/// A light of the type on an active game object of its own at the pose.
/// `beforeLoad` sees the light after its reset and before it finishes
/// loading, where fields such as its shadows are set as a level would.
template <class BeforeLoad>
Light* MakeTestLamp(int type, const Vector3f& position, const Quaternionf& rotation, BeforeLoad&& beforeLoad)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("lamp");
    auto* transform = LampSupportDetail::MadeFromCode<Transform>();
    gameObject->AttachComponent(*transform);
    transform->SetPositionAndRotation(position, rotation);
    auto* light = static_cast<Light*>(CreateObjectFromCode(Light::kClassId, 0, kMemBaseObject, 0));
    light->Reset();
    light->SetType(type);
    beforeLoad(*light);
    light->FinishLoad(kFinishLoadCreatedFromCode);
    gameObject->AttachComponent(*light);
    gameObject->Activate();
    return light;
}

inline Light* MakeTestLamp(int type, const Vector3f& position,
                           const Quaternionf& rotation = Quaternionf::Identity())
{
    return MakeTestLamp(type, position, rotation, [](Light&) {});
}

/// Every visible node lit by every active light, in the lights' order.
inline void LightEveryNodeByEveryLight(CullResults& results)
{
    results.lightIndexOffsets.clear();
    results.lightIndices.clear();
    for (size_t n = 0; n < results.visibleNodes.size(); ++n)
    {
        results.lightIndexOffsets.push_back(int32_t(results.lightIndices.size()));
        for (size_t i = 0; i < results.activeLights.lights.size(); ++i)
            results.lightIndices.push_back(int32_t(i));
    }
    results.lightIndexOffsets.push_back(int32_t(results.lightIndices.size()));
}

/// A UV sphere round the origin with outward normals, front faces clockwise
/// seen from outside.
inline Mesh* MakeTestSphere(float radius, int slices, int stacks)
{
    std::vector<Vector3f> positions, normals;
    for (int j = 0; j <= stacks; ++j)
    {
        const float theta = float(M_PI) * float(j) / float(stacks);
        for (int i = 0; i <= slices; ++i)
        {
            const float phi = 2.0f * float(M_PI) * float(i) / float(slices);
            const Vector3f n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            normals.push_back(n);
            positions.push_back(n * radius);
        }
    }
    std::vector<int32_t> triangles;
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i)
        {
            const int a = j * (slices + 1) + i, b = a + 1, c = a + slices + 1, d = c + 1;
            triangles.insert(triangles.end(), {a, b, c, b, d, c});
        }
    auto* mesh = LampSupportDetail::MadeFromCode<Mesh>();
    MeshScripting::SetVertices(*mesh, positions.data(), positions.size());
    MeshScripting::SetNormals(*mesh, normals.data(), normals.size());
    mesh->SetIndicesFromInts(triangles.data(), triangles.size(), 0, kMeshTriangles);
    return mesh;
}
