// Loads arbitrary bytes as an occlusion tome, which reaches the kit from
// scene files and bundles, and runs one query of each kind on a usable one.
// Nothing may crash or read outside the blob; a blob the kit accepts answers
// its queries with object indices below its object count.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Kits/Occlusion/OcclusionKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes in a buffer of their own, so that the sanitizer sees a read
    // past the last one.
    std::vector<uint8_t> bytes(data, data + size);
    Occlusion::Tome* tome = Occlusion::LoadTome(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    if (Occlusion::GetTomeStatus(tome) == Occlusion::kTomeOk)
    {
        if (Occlusion::GetTomeSize(tome) != size)
            std::abort();
        const int objects = Occlusion::GetObjectCount(*tome);
        Occlusion::Query query(*tome);
        // Every other gate closed, from a buffer of the size the kit asks.
        std::vector<uint8_t> gates(Occlusion::GetGateStateSize(*tome), 0x55);
        query.SetGateStates(gates.empty() ? nullptr : gates.data());
        Occlusion::QueryCamera camera;
        if (objects > 0)
        {
            const Occlusion::Box box = Occlusion::GetObjectBox(*tome, 0);
            for (int i = 0; i < 3; ++i)
                camera.position[i] = box.min[i];
        }
        const Occlusion::Plane planes[] = {{{0, 0, 1}, 1000.0f}, {{0, 1, 0}, 1000.0f}};
        camera.planes = planes;
        camera.planeCount = 2;
        Occlusion::Visibility visibility;
        query.QueryPortalVisibility(camera, visibility);
        for (int32_t object : visibility.GetVisibleObjects())
            if (object < 0 || object >= objects)
                std::abort();
        const Occlusion::Box probe{{-1, -1, -1}, {1, 1, 1}};
        visibility.IsBoxVisible(probe);
        const float center[3] = {0, 0, 0};
        visibility.IsSphereVisible(center, 2.0f);
        std::vector<int32_t> statics, boxes;
        query.QueryShadowCasters(statics, 3, boxes);
        if (int(statics.size()) != objects || boxes.size() != 3)
            std::abort();
    }
    Occlusion::ReleaseTome(tome);
    return 0;
}
