// One frame of an automatic-layout GUI: a layout event and a repaint event
// over 200 labels, ten rows of four columns of five, through the layout
// engine (Vorna), against the same 200 label calls with their rectangles
// handed out from a precomputed list (Flat). Both sides draw the same labels
// in the same two events, so the ratio is what the layout costs on top. The
// labels have a fixed size, so no text is measured; the repaint draws their
// text in the benchmarks' static default font.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using VornaEngine;

namespace LayoutBench
{
    public static class Loops
    {
        const int kRows = 10, kColumns = 4, kPerColumn = 5;
        const int kLabels = kRows * kColumns * kPerColumn;
        const int kOwner = 77;
        const int kLayout = 8, kRepaint = 7;

        // Opens a pass of the given event type over the benchmark's table,
        // and closes it.
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void BeginPass(int eventType);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void EndPass();
        // Fixes the width of a style's record, which scripts cannot do.
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void FixWidth(IntPtr style, float width);

        // The engine's own layout entry points, which are not script API.
        static Action<int> s_BeginLayoutPass;
        static Action s_RunLayout;
        static Action<GUIContent, GUIStyle, GUILayoutConstraint[]> s_DoLabel;
        static Func<GUIContent, GUIStyle, GUILayoutConstraint[], Rect> s_ReserveRect;

        static GUIStyle s_Style;
        static GUIContent s_Content;
        static Event s_Event;
        static Rect[] s_Flat;

        static T Hidden<T>(Type type, string name, Type[] parameters) where T : class
        {
            MethodInfo method = type.GetMethod(name, BindingFlags.NonPublic | BindingFlags.Static, null, parameters, null);
            return (T)(object)Delegate.CreateDelegate(typeof(T), method);
        }

        public static bool Prepare()
        {
            // The GUI class reads the wall clock when it starts; this runtime
            // has no time zone support, so the clock is pinned first.
            typeof(WallClock).GetField("s_Override", BindingFlags.NonPublic | BindingFlags.Static)
                .SetValue(null, new DateTime(2030, 1, 1));
            Type[] label = { typeof(GUIContent), typeof(GUIStyle), typeof(GUILayoutConstraint[]) };
            s_BeginLayoutPass = Hidden<Action<int>>(typeof(GUILayoutUtility), "BeginPass", new[] { typeof(int) });
            s_RunLayout = Hidden<Action>(typeof(GUILayoutUtility), "RunLayout", Type.EmptyTypes);
            s_DoLabel = Hidden<Action<GUIContent, GUIStyle, GUILayoutConstraint[]>>(typeof(GUILayout), "DoLabel", label);
            s_ReserveRect = Hidden<Func<GUIContent, GUIStyle, GUILayoutConstraint[], Rect>>(
                typeof(GUILayoutUtility), "ReserveRect", label);
            // A label of a fixed size: the layout times the groups and the
            // requests, not the text measuring.
            s_Style = new GUIStyle();
            FixWidth((IntPtr)typeof(GUIStyle).GetField("m_Ptr", BindingFlags.NonPublic | BindingFlags.Instance)
                         .GetValue(s_Style), 30f);
            s_Style.fixedHeight = 18f;
            s_Style.stretchWidth = false;
            s_Style.margin = new RectOffset(2, 2, 1, 1);
            s_Content = new GUIContent("Speed");
            s_Event = new Event();
            Event.current = s_Event;

            // The flat list is the layout's own answer, so both sides hand the
            // labels the same rectangles.
            List<Rect> taken = new List<Rect>();
            for (int pass = 0; pass < 2; ++pass)
            {
                Begin(pass == 0 ? kLayout : kRepaint);
                Tree(() => {
                    Rect r = s_ReserveRect(s_Content, s_Style, null);
                    if (pass == 1)
                        taken.Add(r);
                });
                End(pass == 0);
            }
            s_Flat = taken.ToArray();
            return s_Flat.Length == kLabels && s_Flat[kLabels - 1].y > 0f && Vorna() == Flat();
        }

        static void Begin(int type)
        {
            s_Event.type = (EventType)type;
            BeginPass(type);
            s_BeginLayoutPass(kOwner);
        }

        static void End(bool layout)
        {
            if (layout)
                s_RunLayout();
            EndPass();
        }

        static void Tree(Action cell)
        {
            for (int row = 0; row < kRows; ++row)
            {
                GUILayout.BeginHorizontal();
                for (int column = 0; column < kColumns; ++column)
                {
                    GUILayout.BeginVertical();
                    for (int i = 0; i < kPerColumn; ++i)
                        cell();
                    GUILayout.EndVertical();
                }
                GUILayout.EndHorizontal();
            }
        }

        public static long Vorna()
        {
            GUIContent content = s_Content;
            GUIStyle style = s_Style;
            Action<GUIContent, GUIStyle, GUILayoutConstraint[]> doLabel = s_DoLabel;
            for (int pass = 0; pass < 2; ++pass)
            {
                Begin(pass == 0 ? kLayout : kRepaint);
                for (int row = 0; row < kRows; ++row)
                {
                    GUILayout.BeginHorizontal();
                    for (int column = 0; column < kColumns; ++column)
                    {
                        GUILayout.BeginVertical();
                        for (int i = 0; i < kPerColumn; ++i)
                            doLabel(content, style, null);
                        GUILayout.EndVertical();
                    }
                    GUILayout.EndHorizontal();
                }
                End(pass == 0);
            }
            return kLabels;
        }

        public static long Flat()
        {
            GUIContent content = s_Content;
            GUIStyle style = s_Style;
            Rect[] rects = s_Flat;
            for (int pass = 0; pass < 2; ++pass)
            {
                s_Event.type = (EventType)(pass == 0 ? kLayout : kRepaint);
                BeginPass(pass == 0 ? kLayout : kRepaint);
                for (int i = 0; i < rects.Length; ++i)
                    GUI.Label(rects[i], content, style);
                EndPass();
            }
            return kLabels;
        }
    }
}
