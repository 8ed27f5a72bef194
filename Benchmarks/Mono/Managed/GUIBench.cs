// One repaint pass of 1,000 control-id requests with repeating hints, as a
// GUI of many controls makes them: the managed GUIUtility.GetControlID
// through its binding, against the native allocation called from C++ over
// the same table (NativePass, an internal call of the benchmark program).
// A repaint pass of 200 labels in one style, managed against native; and
// 10,000 mixed-case style lookups in a skin against a plain case-ignoring
// dictionary. A repaint of a selection grid of 64 elements in 8 columns
// against 64 native buttons through the same style at the same rectangles.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.Serialization;
using VornaEngine;

namespace GUIBench
{
    public static class Loops
    {
        const int kRequests = 1000;
        // Seven families of controls, as the GUI's hints are.
        static readonly int[] kHints = { 11, 23, 37, 41, 53, 67, 79 };

        // Opens and closes the pass over the benchmark's table.
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void BeginPass();
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void EndPass();
        // The same pass from C++: the sum of its ids.
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern long NativePass();

        public static bool Prepare()
        {
            long first = Vorna();  // fills the table
            return first > 0 && Vorna() == first && NativePass() == first;
        }

        public static long Vorna()
        {
            int[] hints = kHints;
            long sum = 0;
            int hint = 0, focus = 0;
            BeginPass();
            for (int i = 0; i < kRequests; ++i)
            {
                sum += GUIUtility.GetControlID(hints[hint], (FocusType)focus);
                if (++hint == 7)
                    hint = 0;
                if (++focus == 3)
                    focus = 0;
            }
            EndPass();
            return sum;
        }

        // --- Labels ---

        const int kLabels = 200;
        static GUIStyle s_LabelStyle;
        static IntPtr s_LabelRecord;
        const BindingFlags kHidden = BindingFlags.NonPublic | BindingFlags.Instance;

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void NativeLabels(IntPtr style);

        public static bool PrepareLabels()
        {
            // The GUI class reads the wall clock when it starts; this runtime
            // has no time zone support, so the clock is pinned first.
            typeof(WallClock).GetField("s_Override", BindingFlags.NonPublic | BindingFlags.Static)
                .SetValue(null, new DateTime(2030, 1, 1));
            s_LabelStyle = new GUIStyle();
            s_LabelRecord = (IntPtr)typeof(GUIStyle).GetField("m_Ptr", kHidden).GetValue(s_LabelStyle);
            Labels();
            NativeLabels(s_LabelRecord);
            return s_LabelRecord != IntPtr.Zero;
        }

        public static long Labels()
        {
            GUIStyle style = s_LabelStyle;
            BeginPass();
            for (int i = 0; i < kLabels; ++i)
                GUI.Label(new Rect(4f, i * 2f, 120f, 18f), "Speed", style);
            EndPass();
            return kLabels;
        }

        public static long LabelsNative()
        {
            NativeLabels(s_LabelRecord);
            return kLabels;
        }

        // --- The button grid ---

        const int kGridCells = 64;
        const int kGridColumns = 8;
        // 8 columns of 50 and 8 rows of 25: whole-pixel cells from the origin,
        // as NativeButtons lays them out.
        static readonly Rect kGridArea = new Rect(0f, 0f, 400f, 200f);
        static GUIStyle s_GridStyle;
        static IntPtr s_GridRecord;
        static GUIContent[] s_GridContents;

        // A pass with the screen's clip and the pointer far from the grid.
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void BeginClippedPass();
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void EndClippedPass();
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void NativeButtons(IntPtr style);

        public static bool PrepareGrid()
        {
            s_GridStyle = new GUIStyle();
            s_GridRecord = (IntPtr)typeof(GUIStyle).GetField("m_Ptr", kHidden).GetValue(s_GridStyle);
            s_GridContents = new GUIContent[kGridCells];
            for (int i = 0; i < kGridCells; ++i)
                s_GridContents[i] = new GUIContent("Cell");
            Event.current = new Event();
            Event.current.type = EventType.RepaintPass;
            Event.current.mousePosition = new Vector2(-1000f, -1000f);
            NativeButtons(s_GridRecord);
            return Grid() == kGridCells;
        }

        public static long Grid()
        {
            BeginClippedPass();
            int selected = GUI.SelectionGrid(kGridArea, 3, s_GridContents, kGridColumns, s_GridStyle);
            EndClippedPass();
            return selected == 3 ? kGridCells : 0;
        }

        public static long GridNative()
        {
            NativeButtons(s_GridRecord);
            return kGridCells;
        }

        // --- Style lookups ---

        const int kLookups = 10000;
        static GUISkin s_Skin;
        static Dictionary<string, GUIStyle> s_Plain;
        static string[] s_Names;

        public static bool PrepareLookups()
        {
            // The skin without the engine's object behind it: a wrapper that
            // answers as live, which is all a lookup asks of it.
            s_Skin = (GUISkin)FormatterServices.GetUninitializedObject(typeof(GUISkin));
            typeof(VornaEngine.Object).GetField("cachedPtr", kHidden).SetValue(s_Skin, new IntPtr(1));
            string[] builtin = (string[])typeof(GUISkin)
                                   .GetField("kBuiltinNames", BindingFlags.NonPublic | BindingFlags.Static)
                                   .GetValue(null);
            s_Plain = new Dictionary<string, GUIStyle>(StringComparer.OrdinalIgnoreCase);
            List<string> names = new List<string>();
            foreach (string name in builtin)
            {
                s_Plain[name] = s_Skin.FindStyle(name);
                names.Add(name.ToUpperInvariant());
                names.Add(char.ToUpperInvariant(name[0]) + name.Substring(1));
                names.Add(name);
            }
            names.Add("missing");
            s_Names = names.ToArray();
            return SkinLookups() == PlainLookups() && SkinLookups() > 0;
        }

        public static long SkinLookups()
        {
            GUISkin skin = s_Skin;
            string[] names = s_Names;
            long found = 0;
            int n = 0;
            for (int i = 0; i < kLookups; ++i)
            {
                if (skin.FindStyle(names[n]) != null)
                    ++found;
                if (++n == names.Length)
                    n = 0;
            }
            return found;
        }

        public static long PlainLookups()
        {
            Dictionary<string, GUIStyle> plain = s_Plain;
            string[] names = s_Names;
            long found = 0;
            int n = 0;
            for (int i = 0; i < kLookups; ++i)
            {
                GUIStyle style;
                if (plain.TryGetValue(names[n], out style))
                    ++found;
                if (++n == names.Length)
                    n = 0;
            }
            return found;
        }
    }
}
