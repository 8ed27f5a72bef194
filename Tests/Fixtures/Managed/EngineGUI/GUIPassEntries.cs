// Compiled into the test fixtures' copy of the engine assembly only: the
// managed GUI's entry points of a behaviour's GUI pass, which report each
// call to the test program instead of running a GUI.
using System;
using System.Runtime.InteropServices;

namespace VornaEngine
{
    /// The exception the test's managed GUI takes as its own way out of a pass.
    public class GUITestAbortException : Exception
    {
        public GUITestAbortException() : base("aborted") {}
    }

    public sealed partial class GUIUtility
    {
        [DllImport("__Internal")] static extern void LifeCycleRecord(int instanceId, string what);

        static int s_Owner;

        static void BeginGUI(int skinMode, int instanceID, int useGUILayout)
        {
            s_Owner = instanceID;
            LifeCycleRecord(instanceID, "BeginGUI " + skinMode + " " + instanceID + " " + useGUILayout);
        }

        static void EndGUI(int layoutType)
        {
            LifeCycleRecord(s_Owner, "EndGUI " + layoutType);
        }

        static bool EndGUIFromException(Exception exception)
        {
            LifeCycleRecord(s_Owner, "EndGUIFromException " + (exception == null ? "null" : exception.GetType().Name));
            return exception is GUITestAbortException;
        }
    }
}
