// How an object shows and whether it is saved; the engine keeps the low four
// bits of the value.
using System;

namespace VornaEngine
{
    [Flags]
    public enum HideFlags
    {
        None = 0,
        HideInHierarchy = 1,
        HideInInspector = 2,
        DontSave = 4,
        NotEditable = 8,
        HideAndDontSave = 13,
    }
}
