#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"

PPtrRemapTransfer::PPtrRemapTransfer(uint32_t options, bool writeBack)
    : TransferBase(options), m_MetaFlagStack(kMemTempAlloc), m_WriteBack(writeBack)
{
    m_MetaFlagStack.Reserve(4);
    m_MetaFlagStack.PushBack(0);
}

void PPtrRemapTransfer::PushMetaFlag(uint32_t flags)
{
    m_CurrentMetaFlags = flags | m_CurrentMetaFlags;
    m_MetaFlagStack.PushBack(m_CurrentMetaFlags);
}

void PPtrRemapTransfer::PopMetaFlag()
{
    // The bottom entry stays: a pop without a push is a walk's mistake.
    if (m_MetaFlagStack.size() > 1)
        m_MetaFlagStack.PopBack();
    m_CurrentMetaFlags = m_MetaFlagStack.back();
}
