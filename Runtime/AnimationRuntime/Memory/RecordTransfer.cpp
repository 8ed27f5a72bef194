/*
 * Tracks which allocator record reads on this thread draw from, and reports the errors they meet.
 * Scopes save and restore one thread-local pointer, so they must end in reverse order of opening.
 */
#include "Runtime/AnimationRuntime/Memory/RecordTransfer.h"

#include "Runtime/AnimationRuntime/AnimationRuntimeMessages.h"
#include "Runtime/Core/Log/Log.h"

namespace kelvora
{
namespace memory
{
namespace
{
thread_local Allocator* t_TransferAllocator = nullptr;
}

// The initialiser saves the outer allocator before the body replaces it.
TransferAllocatorScope::TransferAllocatorScope(Allocator* allocator) : m_Previous(t_TransferAllocator)
{
    t_TransferAllocator = allocator;
}

TransferAllocatorScope::~TransferAllocatorScope() { t_TransferAllocator = m_Previous; }

Allocator* GetTransferAllocator() { return t_TransferAllocator; }
}  // namespace memory

namespace record_detail
{
void ReportNoTransferAllocator(const char* what)
{
    LogError(FormatLogText(messages::kNoTransferAllocator, what));
}

void ReportOutOfMemory(const char* what, size_t bytes)
{
    LogError(FormatLogText(messages::kRecordOutOfMemory, what, bytes));
}

bool IsPlausibleConstantSize(uint32_t size, size_t bytesLeft, uint32_t blockSize, const char* name)
{
    // Dividing first keeps the product from overflowing; past that point the limit saturates. With
    // 1000 bytes left and a 4096-byte block, it is 64000 + 4096 = 68096, itself still accepted.
    const size_t limit = bytesLeft > (SIZE_MAX - blockSize) / kMaxMemoryPerStoredByte
                             ? SIZE_MAX
                             : bytesLeft * kMaxMemoryPerStoredByte + blockSize;
    if (size <= limit)
        return true;
    LogError(FormatLogText(messages::kImplausibleConstantSize, name, size, bytesLeft));
    return false;
}
}  // namespace record_detail
}  // namespace kelvora
