// The automatic layout's side of a GUI pass: which layout cache a pass
// works in, the start of its layout, and the layout run at the end of the
// layout event.
namespace VornaEngine
{
    // What a pass asks of the layout engine.
    internal interface IGUILayoutPass
    {
        void SelectCache(int instanceID, bool isWindow);
        void BeginPass(int instanceID);
        void RunLayout();
        void RunLayoutFullScreen();
    }

    public partial class GUILayoutUtility
    {
        // FIXME: the layout engine itself takes these calls once it exists;
        // until then they go to whatever is installed here (tests record
        // them) and otherwise lay nothing out.
        internal static IGUILayoutPass pass;

        internal static void SelectCache(int instanceID, bool isWindow)
        {
            if (pass != null)
                pass.SelectCache(instanceID, isWindow);
        }

        internal static void BeginPass(int instanceID)
        {
            if (pass != null)
                pass.BeginPass(instanceID);
        }

        internal static void RunLayout()
        {
            if (pass != null)
                pass.RunLayout();
        }

        internal static void RunLayoutFullScreen()
        {
            if (pass != null)
                pass.RunLayoutFullScreen();
        }
    }
}
