// A script behaviour whose GUI method runs what the test gives it, and the
// set-up around it: the engine's GUI manager running the passes, and the
// log. Assertions go after the dispatch: an exception inside OnGUI belongs
// to the GUI pass.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    public class GUIPassProbe : MonoBehaviour
    {
        // Runs in every pass of every probe; null runs nothing.
        internal static Action<GUIPassProbe> onGUI;
        internal readonly List<string> seen = new List<string>();

        void OnGUI()
        {
            seen.Add("OnGUI " + (int)Event.current.type);
            if (onGUI != null)
                onGUI(this);
        }
    }

    static class GUIPasses
    {
        internal const int MouseDown = 0;
        internal const int KeyUp = 5;
        internal const int KeyDown = 4;
        internal const int Repaint = 7;
        internal const int Layout = 8;
        internal const int Used = 12;

        internal static void SetUp()
        {
            GUIPassProbe.onGUI = null;
            // The demo's built-in resources: every pass starts with the
            // built-in skin, and the GUI's materials load.
            GUIHost.UseDemoBuiltinResources();
            GUIHost.StartGUIManager();
            Host.ClearLog();
        }

        internal static void TearDown()
        {
            GUIPassProbe.onGUI = null;
            GUIHost.StopGUIManager();
        }

        // A probe on a game object of its own; layout off unless asked.
        internal static GUIPassProbe Add(bool useLayout = false)
        {
            GameObject owner = Host.NewGameObject("GUI probe");
            GUIPassProbe probe = (GUIPassProbe)Host.AddScript(owner, typeof(GUIPassProbe));
            GUIHost.SetUseGUILayout(probe, useLayout);
            return probe;
        }

        internal static void Send(int type)
        {
            GUIHost.SendGUIEvent(type, 0f, 0f, 0, 0);
        }

        // One pass of every probe, running body.
        internal static void Pass(int type, Action<GUIPassProbe> body)
        {
            GUIPassProbe.onGUI = body;
            Send(type);
            GUIPassProbe.onGUI = null;
        }

        // A live skin made as a script's `new` makes one (the engine's warning
        // about it cleared from the log).
        internal static GUISkin NewSkin()
        {
            Host.RegisterScript(typeof(GUISkin));
            GUISkin skin = (GUISkin)Activator.CreateInstance(typeof(GUISkin));
            Host.ClearLog();
            return skin;
        }

        internal static List<string> Log()
        {
            List<string> lines = new List<string>();
            for (int i = 0; i < Host.LogCount(); ++i)
                lines.Add(Host.LogText(i));
            return lines;
        }
    }
}
