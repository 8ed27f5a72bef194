// The key-table look-up of the text editor: 60 key strings as a dictionary
// keyed by the parsed Event, against the same table keyed by
// key code << 16 | modifiers.
using System.Collections.Generic;
using VornaEngine;

namespace EventBench
{
    public static class Loops
    {
        // Arrows, navigation and editing keys under the modifier mixes an
        // editor binds, and the control letters: 60 distinct strings.
        static readonly string[] kKeyStrings =
        {
            "left", "right", "up", "down", "#left", "#right", "#up", "#down",
            "^left", "^right", "^up", "^down", "#^left", "#^right", "#^up", "#^down",
            "&left", "&right", "&up", "&down", "#&left", "#&right", "#&up", "#&down",
            "%left", "%right", "%up", "%down", "#%left", "#%right", "#%up", "#%down",
            "home", "end", "#home", "#end", "^home", "^end", "#^home", "#^end",
            "page up", "page down", "#page up", "#page down",
            "backspace", "delete", "^backspace", "^delete", "&backspace", "&delete", "#backspace", "#delete",
            "^a", "^c", "^v", "^x", "^z", "%a", "%c", "%v",
        };

        static Dictionary<Event, int> s_EventTable;
        static Event[] s_EventProbes;
        static Dictionary<int, int> s_IntTable;
        static int[] s_IntProbes;

        static int IntKey(Event e) { return ((int)e.keyCode << 16) | (int)e.modifiers; }

        // Builds both tables and their probes (events parsed anew from the
        // same strings); true when both find the same operation for each.
        public static bool Prepare()
        {
            s_EventTable = new Dictionary<Event, int>();
            s_IntTable = new Dictionary<int, int>();
            for (int i = 0; i < kKeyStrings.Length; ++i)
            {
                Event bound = Event.ParseKeyEvent(kKeyStrings[i]);
                s_EventTable.Add(bound, i);
                s_IntTable.Add(IntKey(bound), i);
            }
            s_EventProbes = new Event[kKeyStrings.Length];
            s_IntProbes = new int[kKeyStrings.Length];
            for (int i = 0; i < kKeyStrings.Length; ++i)
            {
                s_EventProbes[i] = Event.ParseKeyEvent(kKeyStrings[i]);
                s_IntProbes[i] = IntKey(s_EventProbes[i]);
            }
            return kKeyStrings.Length == 60 && Vorna() == IntKeys() && Vorna() == 60 * 59 / 2;
        }

        public static int Vorna()
        {
            int sum = 0, found;
            foreach (Event probe in s_EventProbes)
                if (s_EventTable.TryGetValue(probe, out found))
                    sum += found;
            return sum;
        }

        public static int IntKeys()
        {
            int sum = 0, found;
            foreach (int probe in s_IntProbes)
                if (s_IntTable.TryGetValue(probe, out found))
                    sum += found;
            return sum;
        }
    }
}
