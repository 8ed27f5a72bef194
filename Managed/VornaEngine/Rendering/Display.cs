// The displays the shell reports: the device screen first, then any
// external screens. The list is rebuilt, never patched, when the shell's
// connections change; old references keep their old handles.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public sealed partial class Display
    {
        // The shell's handle of the display; zero for the placeholder.
        internal IntPtr displayHandle;

        public static Display[] displayList;
        static Display primaryDisplay;

        public delegate void DisplaysChangedHandler();
        public static event DisplaysChangedHandler displaysChanged;

        // Until the shell publishes its displays, the main display is a
        // placeholder without a handle.
        static Display()
        {
            displayList = new Display[] { new Display() };
            primaryDisplay = displayList[0];
            displaysChanged = null;
        }

        internal Display() { displayHandle = IntPtr.Zero; }
        internal Display(IntPtr displayHandle) { this.displayHandle = displayHandle; }

        public int systemWidth { get { int w, h; GetSystemExtImpl(displayHandle, out w, out h); return w; } }
        public int systemHeight { get { int w, h; GetSystemExtImpl(displayHandle, out w, out h); return h; } }
        public int renderingWidth { get { int w, h; GetRenderingExtImpl(displayHandle, out w, out h); return w; } }
        public int renderingHeight { get { int w, h; GetRenderingExtImpl(displayHandle, out w, out h); return h; } }

        public RenderBuffer colorBuffer
        {
            get { RenderBuffer color, depth; GetRenderingBuffersImpl(displayHandle, out color, out depth); return color; }
        }

        public RenderBuffer depthBuffer
        {
            get { RenderBuffer color, depth; GetRenderingBuffersImpl(displayHandle, out color, out depth); return depth; }
        }

        public void SetRenderingResolution(int w, int h) { SetRenderingResolutionImpl(displayHandle, w, h); }

        public static Display mainDisplay { get { return primaryDisplay; } }

        // Called by the engine with the handles of the connected displays,
        // the main one first. An empty list leaves the current one in place.
        static void RecreateDisplayList(IntPtr[] nativeDisplays)
        {
            if (nativeDisplays.Length == 0)
                throw new IndexOutOfRangeException("A display list needs its main display");
            Display[] list = new Display[nativeDisplays.Length];
            for (int i = 0; i < nativeDisplays.Length; ++i)
                list[i] = new Display(nativeDisplays[i]);
            displayList = list;
            primaryDisplay = list[0];
        }

        static void FireDisplaysUpdated()
        {
            DisplaysChangedHandler subscribers = displaysChanged;
            if (subscribers != null)
                subscribers();
        }
    }
}
