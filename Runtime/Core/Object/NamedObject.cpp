/*
 * Sets the name, leaving the interned string alone when the text is unchanged.
 */
#include "Runtime/Core/Object/NamedObject.h"

#include <cstring>

void NamedObject::SetName(const char* name)
{
    if (!name)
        name = "";
    if (strcmp(name, m_Name.c_str()) == 0)
        return;
    m_Name.SetText(name, GetMemoryLabel());
}
