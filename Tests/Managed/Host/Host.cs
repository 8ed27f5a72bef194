// The test-only internal calls of vorna_managed_tests. Only that host
// registers them: outside it every call raises MissingMethodException.
using System;
using System.Runtime.CompilerServices;
using VornaEngine;

namespace VornaTests
{
    public static class Host
    {
        // --- Frames and time ---

        // Runs that many player-loop frames, each one display refresh
        // (1/60 s of the host's virtual clock) after the last. A frame in
        // which a script asked to quit would tear the runtime down under
        // this call: a quit belongs to a child run's host frames.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void RunFrames(int count);

        // Moves the virtual clock on without running a frame.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void AdvanceRefreshes(int refreshes);

        // Seeds the scripts' random generator as start-up would with that
        // seed time.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SeedRandom(int seed);

        // Waits for every queued level and asynchronous load, integrates it
        // and completes its operation (resuming the coroutines that wait for
        // it), as a load that must complete in the next frame would.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void FinishLevelLoads();

        // --- The screen ---

        // The screen manager's size in pixels; -1 without one.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ScreenManagerSize(out int width, out int height);

        // --- The host's screens, which the shell's displays follow ---

        // Connects an external screen of that size in points; its id.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int ConnectScreen(float widthPoints, float heightPoints, float scale);

        // False when no external screen has the id.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool DisconnectScreen(int id);

        // The handle the shell publishes for the screen (the main one is 0);
        // zero for a screen that is not connected.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern IntPtr ScreenHandle(int id);

        // --- Child runs ---

        // Runs the fixture in a new process of this host over the same
        // bundle, with the extra arguments (--home, --frames,
        // --granted-authorization); its exit status (128 plus the signal
        // when a signal ended it), standard output and standard error.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int RunChild(string fixture, string[] arguments, out string output, out string errors);

        // --- Asset bundle requests ---

        // A request as the engine makes one: no bundle yet, compatibility
        // checks on.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern AssetBundleCreateRequest NewBundleRequest();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool BundleRequestChecksCompatibility(AssetBundleCreateRequest request);

        // --- Preferences ---

        // Stores a text, or else a float number, under the key in the
        // platform's user defaults, as another program might have.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void StorePreference(string key, string text, double real, bool asText);

        // --- Asynchronous operations ---

        // A handle owning the only reference of a native operation that
        // counts its destruction.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern AsyncOperation NewOperation(bool done);

        // Marks the handle's operation done and resumes its waiter.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void FinishOperation(AsyncOperation operation);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int OperationRetainCount(AsyncOperation operation);

        // Operations of NewOperation destroyed so far in the process, and
        // how many of them on another thread than the main one.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int OperationsDestroyed();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int OperationsDestroyedOffMainThread();

        // Rect offset records of the GUI that are alive now.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int RectOffsetRecordsAlive();

        // --- The engine's log since the test began ---

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int LogCount();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string LogText(int index);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int LogMode(int index);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int LogContext(int index);

        // The file and line the entry names ("" and 0 for none).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string LogFile(int index);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int LogLine(int index);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ClearLog();

        // What the engine logged from its start to the first level.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int StartupLogCount();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string StartupLogText(int index);

        // --- Objects ---

        // A new wrapper of the engine class that holds only the id, as a
        // wrapper the engine never bound would.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern VornaEngine.Object MakeWrapper(Type type, int instanceId);

        // Whether the id map still holds an object under the id.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsAlive(int instanceId);

        // An active game object with a transform.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern GameObject NewGameObject(string name);

        // A behaviour of the script class, added to the game object; the
        // class gets its script asset on first use.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern MonoBehaviour AddScript(GameObject gameObject, Type scriptClass);

        // Makes the script asset of a class, so that the engine can make
        // instances of it (scriptable objects made with new).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void RegisterScript(Type scriptClass);

        // An object that counts as an asset: it was loaded from a file.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern VornaEngine.Object NewAsset(string name);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetParent(GameObject child, GameObject parent);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetWorldPose(GameObject gameObject, ref Vector3 position, ref Quaternion rotation);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void GetWorldPose(GameObject gameObject, out Vector3 position, out Quaternion rotation);

        // Makes the collider a trigger or a solid one, as a level's field
        // would; scripts cannot set it.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetTrigger(Collider collider, bool trigger);

        // Gives the game object a tag number, named or not: no script call
        // sets a tag that has no name.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetTagNumber(GameObject gameObject, int tag);

        // The hide flags the engine keeps for the object.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetHideFlags(VornaEngine.Object target);

        // --- Input ---

        // Plays a scripted input file (its text) from the next frame on: its
        // tick 0 is the next frame RunFrames runs, each frame one tick. Touch,
        // accelerometer, controller, keyboard and key lines are played; a key
        // held by a key line is released between tests as SetKey's are.
        // Answers null, or the reason the whole file was refused.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string PlayInput(string script);

        // Presses or releases a key through the shell's key-state entry point;
        // keys still held are released between tests.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetKey(KeyCode code, bool down);

        // The GUI state the event filters read: whether the GUI is enabled,
        // whether the pointer lies inside the innermost clip, the hot control
        // and the control with keyboard focus (0: none). Each test starts
        // enabled, inside, with neither.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetGUIState(bool enabled, bool pointerInsideClip, int hotControl,
                                              int keyboardControl);

        // The native event last made the GUI's current one, and how often
        // that was done in the process.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern IntPtr GUICurrentEvent();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GUICurrentEventChanges();

        // The input manager's name of the key code.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string KeyName(int code);

        // What the shell's on-screen keyboard shows: "type autocorrection
        // multiline secure appearance 'placeholder'", each flag 0 or 1
        // (autocorrection 1 is off, appearance 1 the alert one); "" while
        // no keyboard is up.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string KeyboardShown();

        // Where the input manager keeps the input method's cursor.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void GetCompositionCursorPos(out Vector2 position);

        // The text the input method is composing, as the input manager keeps it.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetCompositionString(string text);

        // --- The runner's own ---

        // One line on standard output.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Print(string line);

        // Around every test: the objects a test made are destroyed after it,
        // and its log starts empty.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void BeginTest();

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void EndTest();
    }
}
