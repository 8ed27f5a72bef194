// The heap of the liveness benchmark, compiled together with the engine
// assembly's walker (and the least of VornaEngine.Object it filters by) into
// an assembly of its own name.
using System;

namespace VornaEngine
{
    public partial class Object
    {
        // Read by the native side right after the object header.
        int instanceId;
        IntPtr cachedPtr;

        internal void SetInstanceID(int id) { instanceId = id; }
    }
}

namespace LivenessBench
{
    public sealed class Item
    {
        public Item next;
        public object payload;
    }

    public sealed class Wrapper : VornaEngine.Object {}

    public static class Heap
    {
        static Item[] s_Roots;

        // Groups of the given size reachable from one static array: each a
        // list of items whose last one holds a wrapper.
        public static void Build(int objects, int groupSize)
        {
            int groups = objects / groupSize;
            s_Roots = new Item[groups];
            for (int g = 0; g < groups; ++g)
            {
                var wrapper = new Wrapper();
                wrapper.SetInstanceID(g + 1);
                var item = new Item { payload = wrapper };
                for (int i = 2; i < groupSize; ++i)
                    item = new Item { next = item };
                s_Roots[g] = item;
            }
        }
    }
}
