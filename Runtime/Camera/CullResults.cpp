/*
 * Owns the index storage of one culling record: raw blocks sized by ReserveIndexList before
 * culling writes to them, and released by the destructor.
 */
#include "Runtime/Camera/CullResults.h"

#include "Kits/Occlusion/OcclusionKit.h"

#include <cstdlib>

namespace
{
constexpr size_t kIndexAlignment = 16;
}

CullResults::CullResults()
{
    // The parameters point back at their own record, which holds because the record cannot be
    // copied.
    sceneCullParameters.cullResults = this;
}

CullResults::~CullResults()
{
    for (IndexList& list : visibleIndices)
        std::free(list.indices);
    // The occlusion output and the shadow cull data are plain records made
    // with the same aligned allocation.
    delete static_cast<Occlusion::Visibility*>(occlusionOutput);
    std::free(shadowCullData);
}

void CullResults::ReserveIndexList(int list, int count)
{
    IndexList& target = visibleIndices[list];
    target.size = 0;
    if (count <= target.reservedSize && target.indices)
        return;
    std::free(target.indices);
    // aligned_alloc wants a multiple of the alignment, so the size rounds up: 5 indices are 20
    // bytes and become 32, and a count of 0 still gets 16.
    const size_t bytes = (size_t(count > 0 ? count : 1) * sizeof(int32_t) + kIndexAlignment - 1) & ~(kIndexAlignment - 1);
    target.indices = static_cast<int32_t*>(std::aligned_alloc(kIndexAlignment, bytes));
    target.reservedSize = target.indices ? count : 0;
}
