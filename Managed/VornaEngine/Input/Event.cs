// GUI and input events.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public sealed partial class Event
    {
        static void Internal_MakeMasterEventCurrent() {}
    }
}
