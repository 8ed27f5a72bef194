/*
 * Stores, tests and clears shader records in an ordered set that refuses a repeated line and
 * message.
 */
#include "Runtime/Shaders/Parser/ShaderErrors.h"

void ShaderErrorList::Add(const std::string& message, int32_t line, bool warning)
{
    ShaderErrorRecord record;
    record.message = message;
    record.line = line;
    record.warning = warning ? 1 : 0;
    m_Records.insert(std::move(record));
}

bool ShaderErrorList::HasErrors() const
{
    for (const ShaderErrorRecord& record : m_Records)
        if (!record.warning)
            return true;
    return false;
}

void ShaderErrorList::Clear()
{
    // erase returns the iterator after the removed record, so the walk stays valid.
    for (auto it = m_Records.begin(); it != m_Records.end();)
        it = it->keep ? std::next(it) : m_Records.erase(it);
}
