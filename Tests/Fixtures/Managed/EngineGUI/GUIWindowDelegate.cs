// Compiled into the test fixtures' copy of the engine assembly only: the
// managed GUI's entry into a window's contents. It reports each call, with
// the arguments the engine passes, to the owner of the window function and
// then runs the function, letting its exceptions through to the engine.
using System.Runtime.InteropServices;

namespace VornaEngine
{
    public sealed partial class GUI
    {
        [DllImport("__Internal")] static extern void LifeCycleRecord(int instanceId, string what);

        static void CallWindowDelegate(WindowFunction func, int id, object skin, int forceRect, float width,
                                       float height, GUIStyle style)
        {
            Object owner = func.Target as Object;
            LifeCycleRecord(owner != null ? owner.GetInstanceId() : 0,
                            "CallWindowDelegate " + id + " force " + forceRect + " size " + width + "x" + height +
                            (skin == null ? "" : " skin") + (style == null ? "" : " style"));
            func(id);
        }
    }
}
