#pragma once
// Skeletons for tests: nodes, ids and axes in vectors the skeleton points at.
#include <cstdint>
#include <vector>

#include "Runtime/AnimationRuntime/Skeleton.h"

namespace record_test
{
struct TestSkeleton
{
    /// parents[i]: node i's parent (-1 for the root); ids default to 100 + i.
    explicit TestSkeleton(std::vector<int32_t> parents, std::vector<uint32_t> nodeIds = {})
    {
        for (size_t i = 0; i < parents.size(); ++i)
        {
            nodes.push_back({parents[i], -1});
            ids.push_back(nodeIds.empty() ? uint32_t(100 + i) : nodeIds[i]);
        }
        Link();
    }
    void Link()
    {
        skeleton.m_Count = uint32_t(nodes.size());
        skeleton.m_Node.Set(nodes.empty() ? nullptr : nodes.data());
        skeleton.m_ID.Set(ids.empty() ? nullptr : ids.data());
        skeleton.m_AxesCount = uint32_t(axes.size());
        skeleton.m_AxesArray.Set(axes.empty() ? nullptr : axes.data());
    }
    std::vector<kelvora::skeleton::Node> nodes;
    std::vector<uint32_t> ids;
    std::vector<kelvora::skeleton::Axes> axes;
    kelvora::skeleton::Skeleton skeleton;
};
}  // namespace record_test
