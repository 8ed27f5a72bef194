// Script behaviours that declare GUI windows from their GUI method, for the
// window tests on the real runtime. The declaration is the test program's
// internal call into the native windows; each window function reports its
// id with the window the engine has current and the event it runs for.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using VornaEngine;

namespace LifeCycle
{
    public static class GUIWindowProbe
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DeclareWindow(int id, float x, float y, float width, float height,
                                                GUI.WindowFunction func, int forceRect);
        [DllImport("__Internal")] static extern int GUIWindowTestCurrentWindow();
        [DllImport("__Internal")] static extern int GUIWindowTestEventType();

        public static void Report(VornaEngine.Object owner, int id)
        {
            Probe.Record(owner, "Window " + id + " current " + GUIWindowTestCurrentWindow() + " event " +
                                GUIWindowTestEventType());
        }
    }

    // Window 1 at (0, 0, 100, 100), window 2 overlapping it at (50, 50) with
    // a forced rect of 120 x 80.
    public class GUIDeclaresWindows : MonoBehaviour
    {
        void OnGUI()
        {
            GUIWindowProbe.DeclareWindow(1, 0, 0, 100, 100, Contents, 0);
            GUIWindowProbe.DeclareWindow(2, 50, 50, 120, 80, Contents, 1);
        }

        void Contents(int id) { GUIWindowProbe.Report(this, id); }
    }

    // Window 3 at (0, 0, 50, 50) throws from its contents; window 4 at
    // (100, 0, 50, 50) leaves through the GUI's abort.
    public class GUIWindowThrows : MonoBehaviour
    {
        void OnGUI()
        {
            Probe.Record(this, "OnGUI");
            GUIWindowProbe.DeclareWindow(3, 0, 0, 50, 50, Throws, 0);
            GUIWindowProbe.DeclareWindow(4, 100, 0, 50, 50, Aborts, 0);
        }

        void Throws(int id)
        {
            GUIWindowProbe.Report(this, id);
            throw new InvalidOperationException("the window failed");
        }

        void Aborts(int id)
        {
            GUIWindowProbe.Report(this, id);
            GUIUtility.AbortGUI();
        }
    }
}
