// Object identity and cloning in loops, for the object benchmarks.
using System;
using VornaEngine;

namespace BindingFixtures
{
    public static class ObjectCalls
    {
        // How many of n comparisons found the object live, the engine's way.
        public static int CountLive(VornaEngine.Object o, int n)
        {
            int live = 0;
            for (int i = 0; i < n; ++i)
                if (o != null)
                    ++live;
            return live;
        }

        // The same loop with the runtime's reference comparison.
        public static int CountLiveByReference(VornaEngine.Object o, int n)
        {
            int live = 0;
            for (int i = 0; i < n; ++i)
                if ((object)o != null)
                    ++live;
            return live;
        }

        public static VornaEngine.Object InstantiateAtOrigin(VornaEngine.Object o)
        {
            Vector3 position; position.x = 0; position.y = 0; position.z = 0;
            Quaternion rotation; rotation.x = 0; rotation.y = 0; rotation.z = 0; rotation.w = 1;
            return VornaEngine.Object.Instantiate(o, position, rotation);
        }
    }
}
