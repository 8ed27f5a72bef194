// The immediate-mode GUI's managed entry points and styles.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public sealed partial class GUIStyle {}
    public sealed partial class RectOffset {}
    public sealed partial class GUIUtility
    {
        static void BeginGUI(int skinMode, int instanceID, int useGUILayout) {}
        static void EndGUI(int layoutType) {}
    }

    public sealed partial class GUI
    {
        static void CallWindowDelegate(Delegate func, int id, GUIStyle skin, int forceRect, float width, float height, GUIStyle style) {}
    }

    sealed partial class SendMouseEvents
    {
        static void DoSendMouseEvents(int mouseUsed, int skipRTCameras) {}
    }
}
