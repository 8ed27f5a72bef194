#pragma once
// PhysicsSDK: the root of the kit. It owns every scene and mesh, the
// parameters, and the caller's allocator and output stream. One SDK lives at
// a time: Bullet's allocation hook and its contact callbacks are
// process-wide.
#include <cstdint>
#include <memory>

#include "Kits/Physics/PhysicsCallbacks.h"
#include "Kits/Physics/PhysicsMeshes.h"
#include "Kits/Physics/PhysicsTypes.h"

class PhysicsScene;
class PhysicsClothMesh;
struct PhysicsClothMeshDesc;
struct PhysicsSceneDesc;

class PhysicsSDK
{
public:
    /// Null when `version` is not kInterfaceVersion, `output` is null, or
    /// another SDK is alive (reported through `output`). A null allocator
    /// leaves Bullet's own.
    static std::unique_ptr<PhysicsSDK> create(uint32_t version, PhysicsAllocator* allocator,
                                              PhysicsOutputStream* output);
    /// Releases every scene and mesh first.
    ~PhysicsSDK();
    PhysicsSDK(const PhysicsSDK&) = delete;
    PhysicsSDK& operator=(const PhysicsSDK&) = delete;

    /// false (with an error) for an unknown parameter or a bad value.
    bool setParameter(uint32_t parameter, float value);
    /// 0 (with an error) for an unknown parameter.
    float getParameter(uint32_t parameter) const;

    PhysicsScene createScene(const PhysicsSceneDesc& desc);
    void releaseScene(PhysicsScene& scene);
    uint32_t getNbScenes() const;

    // --- Cooking: descriptors into the kit's own versioned format ---
    bool cookConvexMesh(const PhysicsConvexMeshDesc& desc, PhysicsStream& stream);
    bool cookTriangleMesh(const PhysicsTriangleMeshDesc& desc, PhysicsStream& stream);
    /// Null (with an error) for a stream that is not a whole cooked mesh of
    /// this kind and version.
    PhysicsConvexMesh createConvexMesh(PhysicsStream& stream);
    PhysicsTriangleMesh createTriangleMesh(PhysicsStream& stream);
    /// Refused while shapes use the mesh.
    void releaseConvexMesh(PhysicsConvexMesh& mesh);
    void releaseTriangleMesh(PhysicsTriangleMesh& mesh);
    PhysicsHeightField createHeightField(const PhysicsHeightFieldDesc& desc);
    void releaseHeightField(PhysicsHeightField& field);
    // --- Cloth meshes (PhysicsCloth.cpp) ---
    bool cookClothMesh(const PhysicsClothMeshDesc& desc, PhysicsStream& stream);
    PhysicsClothMesh createClothMesh(PhysicsStream& stream);
    /// Refused while cloths use the mesh.
    void releaseClothMesh(PhysicsClothMesh& mesh);
    uint32_t getNbClothMeshes() const;

    PhysicsSDKCore& core() { return *m_Core; }

private:
    explicit PhysicsSDK(std::unique_ptr<PhysicsSDKCore> core);
    std::unique_ptr<PhysicsSDKCore> m_Core;
};
