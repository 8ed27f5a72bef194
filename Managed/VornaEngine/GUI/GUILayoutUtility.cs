// The automatic layout's recording and replay: one layout cache per script
// and per window, the start of a pass, the requests for space, the groups
// and floating areas, and the layout run at the end of the layout event.
//
// The layout event records an item for every request and a group for every
// begun group, in call order, then measures and places the tree; every
// later event of the frame runs the same calls and takes the rectangles back
// in the same order. Caches are made on demand and kept.
using System;
using System.Collections.Generic;

namespace VornaEngine
{
    public partial class GUILayoutUtility
    {
        // The tree one script (or window) records and replays.
        internal sealed class LayoutCache
        {
            // The group that receives the next items.
            internal GUILayoutItemGroup topLevel;
            // The open groups, innermost on top.
            internal Stack<GUILayoutItem> groupStack;
            // The floating groups (areas), laid out on their own.
            internal GUILayoutItemGroup windows;

            internal LayoutCache()
            {
                topLevel = new GUILayoutItemGroup();
                groupStack = new Stack<GUILayoutItem>();
                groupStack.Push(topLevel);
                windows = new GUILayoutItemGroup();
            }
        }

        // By the script's instance id, and by window id.
        internal static readonly Dictionary<int, LayoutCache> storedLayouts = new Dictionary<int, LayoutCache>();
        internal static readonly Dictionary<int, LayoutCache> storedWindows = new Dictionary<int, LayoutCache>();
        // Points at the selected cache's three objects.
        internal static readonly LayoutCache current = new LayoutCache();
        internal static readonly Rect dummyRect = new Rect(0f, 0f, 1f, 1f);
        static GUIStyle s_SpacerStyle;

        // --- Caches and passes ---

        internal static LayoutCache SelectCache(int instanceID, bool isWindow)
        {
            Dictionary<int, LayoutCache> store = isWindow ? storedWindows : storedLayouts;
            LayoutCache cache;
            if (!store.TryGetValue(instanceID, out cache))
            {
                cache = new LayoutCache();
                store[instanceID] = cache;
            }
            current.topLevel = cache.topLevel;
            current.groupStack = cache.groupStack;
            current.windows = cache.windows;
            return cache;
        }

        // The layout event starts a new tree; the other events replay the
        // stored one.
        static void StartPass(LayoutCache cache)
        {
            if (Event.current.type == EventType.LayoutPass)
            {
                cache.topLevel = current.topLevel = new GUILayoutItemGroup();
                current.groupStack.Clear();
                current.groupStack.Push(current.topLevel);
                cache.windows = current.windows = new GUILayoutItemGroup();
            }
            else
            {
                current.topLevel = cache.topLevel;
                current.groupStack = cache.groupStack;
                current.windows = cache.windows;
            }
        }

        internal static void BeginPass(int instanceID)
        {
            StartPass(SelectCache(instanceID, false));
        }

        internal static void BeginWindowPass(int windowID, GUIStyle style, GUILayoutConstraint[] constraints)
        {
            StartPass(SelectCache(windowID, true));
            if (Event.current.type != EventType.LayoutPass)
                return;
            GUILayoutItemGroup body = current.topLevel;
            // A window may be declared without a style; its body then lays
            // out as a bare group instead of failing on the missing style.
            body.style = style ?? GUIStyle.emptyStyle;
            body.windowID = windowID;
            if (constraints != null)
                body.ApplyConstraints(constraints);
        }

        // --- The layout run ---

        internal static void RunLayout()
        {
            GUILayoutItemGroup top = current.topLevel;
            if (top.windowID == -1)
                LayoutScreen(top);
            else
                LayoutSingleGroup(top);
            LayoutFloatingGroups();
        }

        internal static void RunLayoutFullScreen()
        {
            LayoutScreen(current.topLevel);
            LayoutFloatingGroups();
        }

        // A script's own controls fill the screen at most.
        static void LayoutScreen(GUILayoutItemGroup top)
        {
            top.MeasureWidth();
            top.PlaceHorizontal(0f, Mathf.Min(Screen.width, top.maxWidth));
            top.MeasureHeight();
            top.PlaceVertical(0f, Mathf.Min(Screen.height, top.maxHeight));
        }

        static void LayoutFloatingGroups()
        {
            GUILayoutItemGroup windows = current.windows;
            foreach (GUILayoutItem item in windows.items)
                LayoutSingleGroup((GUILayoutItemGroup)item);
            windows.RewindCursor();
        }

        // A group that is not a window keeps within the sizes it had before
        // its measuring (an area's, or 0 for a body nobody sized); a window
        // body fits its native window's rectangle between its own sizes and
        // moves the window to the result.
        static void LayoutSingleGroup(GUILayoutItemGroup group)
        {
            if (!group.isWindow)
            {
                float keptMin = group.minWidth, keptMax = group.maxWidth;
                group.MeasureWidth();
                group.PlaceHorizontal(group.rect.x, Mathf.Clamp(group.maxWidth, keptMin, keptMax));
                keptMin = group.minHeight;
                keptMax = group.maxHeight;
                group.MeasureHeight();
                group.PlaceVertical(group.rect.y, Mathf.Clamp(group.maxHeight, keptMin, keptMax));
                return;
            }
            group.MeasureWidth();
            Rect window = Internal_GetWindowRect(group.windowID);
            group.PlaceHorizontal(window.x, Mathf.Clamp(window.width, group.minWidth, group.maxWidth));
            group.MeasureHeight();
            group.PlaceVertical(window.y, Mathf.Clamp(window.height, group.minHeight, group.maxHeight));
            Internal_MoveWindow(group.windowID, group.rect);
        }

        // --- Groups ---

        internal static GUILayoutItemGroup CreateGroupOfKind(Type groupClass)
        {
            // The common case without reflection.
            if (groupClass == typeof(GUILayoutItemGroup))
                return new GUILayoutItemGroup();
            if (groupClass == null || !typeof(GUILayoutItemGroup).IsAssignableFrom(groupClass))
                throw new ArgumentException("Cannot create a layout group of " +
                                            (groupClass == null ? "no class" : groupClass.FullName) +
                                            ": it does not derive from GUILayoutItemGroup");
            return (GUILayoutItemGroup)Activator.CreateInstance(groupClass, true);
        }

        // The next recorded item of a replay, which must be a group.
        static GUILayoutItemGroup TakeGroup(GUILayoutItemGroup from)
        {
            GUILayoutItemGroup group = from.NextItem() as GUILayoutItemGroup;
            if (group == null)
                throw new ArgumentException("GUILayout: a group was begun where the layout event recorded a control " +
                                            "(event " + Event.current.type + "); begin and end calls must match " +
                                            "in every event");
            group.RewindCursor();
            return group;
        }

        static GUILayoutItemGroup Open(GUILayoutItemGroup group)
        {
            current.groupStack.Push(group);
            current.topLevel = group;
            return group;
        }

        static bool Records(EventType type)
        {
            return type == EventType.LayoutPass || type == EventType.Consumed;
        }

        internal static GUILayoutItemGroup BeginGroup(GUIStyle style, GUILayoutConstraint[] constraints, Type groupClass)
        {
            GUILayoutItemGroup group;
            if (Records(Event.current.type))
            {
                group = CreateGroupOfKind(groupClass);
                // A new group already holds the empty style's sizes.
                if (!ReferenceEquals(group.style, style))
                    group.style = style;
                // No rules change nothing on a new group, whose sizes are 0.
                if (constraints != null && constraints.Length != 0)
                    group.ApplyConstraints(constraints);
                current.topLevel.items.Add(group);
            }
            else
                group = TakeGroup(current.topLevel);
            return Open(group);
        }

        // The callers pass a fixed text; it is not used.
        internal static void EndGroup(string caller)
        {
            current.groupStack.Pop();
            current.topLevel = (GUILayoutItemGroup)current.groupStack.Peek();
        }

        // A group that floats: laid out on its own, not in its parent's flow.
        internal static GUILayoutItemGroup BeginAreaGroup(GUIStyle style, Type groupClass)
        {
            GUILayoutItemGroup group;
            if (Records(Event.current.type))
            {
                group = CreateGroupOfKind(groupClass);
                group.style = style;
                current.windows.AddItem(group);
            }
            else
                group = TakeGroup(current.windows);
            return Open(group);
        }

        // --- Requests for space ---

        // Every laid-out control's rectangle: recorded in the layout event,
        // taken back in the replay events; (0, 0, 1, 1) until it is known.
        internal static Rect ReserveRect(GUIContent content, GUIStyle style, GUILayoutConstraint[] constraints)
        {
            // The OnGUI check and the event's type in one call; outside OnGUI
            // or without an event the separate reads raise as they always did.
            Event evt = Event.current;
            int type = Event.Internal_GetTypeInOnGUI(evt);
            if (type < 0)
            {
                GUIUtility.CheckOnGUI();
                type = (int)evt.type;
            }
            switch ((EventType)type)
            {
            case EventType.LayoutPass:
                // One call reads the style and measures the content unless
                // its height follows the width.
                Internal_LayoutMetrics metrics;
                style.Internal_MeasureLayoutItem(content, out metrics);
                if (metrics.heightFollowsWidth != 0)
                    current.topLevel.items.Add(new GUILayoutWrappedTextItem(style, content, constraints));
                else
                    current.topLevel.items.Add(new GUILayoutItem(style, ref metrics, constraints));
                return dummyRect;
            case EventType.Consumed:
                return dummyRect;
            default:
                // The group's next item without a call; past the last one
                // NextItem raises.
                GUILayoutItemGroup top = current.topLevel;
                List<GUILayoutItem> items = top.items;
                int cursor = top.cursor;
                if (cursor < items.Count)
                {
                    top.cursor = cursor + 1;
                    return items[cursor].rect;
                }
                return top.NextItem().rect;
            }
        }

        // Marks an item as empty space: it takes no part in the margins.
        internal static GUIStyle spacerStyle
        {
            get
            {
                if (s_SpacerStyle == null)
                    s_SpacerStyle = new GUIStyle();
                s_SpacerStyle.stretchWidth = false;
                return s_SpacerStyle;
            }
        }

        // --- The native windows ---

        // (0, 0, 0, 0) for an id without a window.
        internal static Rect Internal_GetWindowRect(int windowID)
        {
            Rect rect;
            Internal_GetWindowRect(windowID, out rect);
            return rect;
        }

        internal static void Internal_MoveWindow(int windowID, Rect r)
        {
            INTERNAL_CALL_Internal_MoveWindow(windowID, ref r);
        }
    }
}
