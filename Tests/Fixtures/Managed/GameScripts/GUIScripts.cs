// Script behaviours with a GUI method, for the GUI pass tests: one draws,
// one leaves a clip pushed before it throws, one leaves through the GUI's
// abort.
using System;
using System.Runtime.InteropServices;
using VornaEngine;

namespace LifeCycle
{
    public class GUIDraws : MonoBehaviour
    {
        void OnGUI() { Probe.Record(this, "OnGUI"); }
    }

    public class GUIThrows : MonoBehaviour
    {
        [DllImport("__Internal")] static extern void GUIPassPushClip();

        void OnGUI()
        {
            Probe.Record(this, "OnGUI");
            GUIPassPushClip();
            throw new InvalidOperationException("the GUI failed");
        }
    }

    public class GUIAborts : MonoBehaviour
    {
        void OnGUI()
        {
            Probe.Record(this, "OnGUI");
            GUIUtility.AbortGUI();
        }
    }
}
