/*
 * Maps class ids to tables of transfer functions and, on lookup, climbs the base chain until a
 * class with a table is found.
 */
#include "Runtime/Core/Object/ClassTransfers.h"

#include "Runtime/Core/Object/ClassRegistry.h"

namespace
{
const ClassTransferFunctions* s_ClassTransfers[kClassCount] = {};
}  // namespace

void SetClassTransferFunctions(int classId, const ClassTransferFunctions* functions)
{
    // Stores just the pointer; a later call for the same id replaces it.
    if (classId >= 0 && classId < kClassCount)
        s_ClassTransfers[classId] = functions;
}

const ClassTransferFunctions* FindClassTransferFunctions(int classId)
{
    // Starts at the class itself, so its own table wins over a base's.
    for (const ClassInfo* info = ClassIdToRtti(classId); info; info = info->base)
    {
        if (info->classId >= 0 && info->classId < kClassCount && s_ClassTransfers[info->classId])
            return s_ClassTransfers[info->classId];
    }
    // A class not in the registry can still have its own walks.
    return classId >= 0 && classId < kClassCount ? s_ClassTransfers[classId] : nullptr;
}
