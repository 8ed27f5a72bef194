// The application: quitting, levels, paths and the log callback.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public sealed partial class Application
    {
        public delegate void LogCallback(string condition, string stackTrace, int type);

        static LogCallback s_LogCallbackHandler;
        static bool s_LogCallbackThreaded;

        // The engine calls this for every log message while a handler is set.
        static void CallLogCallback(string logString, string stackTrace, int type)
        {
            LogCallback handler = s_LogCallbackHandler;
            if (handler != null)
                handler(logString, stackTrace, type);
        }

        public static void RegisterLogCallback(LogCallback handler)
        {
            s_LogCallbackHandler = handler;
            s_LogCallbackThreaded = false;
            SetLogCallbackDefined(handler != null, false);
        }

        public static void RegisterLogCallbackThreaded(LogCallback handler)
        {
            s_LogCallbackHandler = handler;
            s_LogCallbackThreaded = true;
            SetLogCallbackDefined(handler != null, true);
        }

        public static AsyncOperation LoadLevelAsync(int index) { return LoadLevelAsync(null, index, false, false); }
        public static AsyncOperation LoadLevelAsync(string levelName) { return LoadLevelAsync(levelName, -1, false, false); }
        public static AsyncOperation LoadLevelAdditiveAsync(int index) { return LoadLevelAsync(null, index, true, false); }
        public static AsyncOperation LoadLevelAdditiveAsync(string levelName) { return LoadLevelAsync(levelName, -1, true, false); }
        public static void LoadLevel(int index) { LoadLevelAsync(null, index, false, true); }
        public static void LoadLevel(string name) { LoadLevelAsync(name, -1, false, true); }

        public static float GetStreamProgressForLevel(string levelName) { return GetStreamProgressForLevelByName(levelName); }
        public static bool CanStreamedLevelBeLoaded(string levelName) { return CanStreamedLevelBeLoadedByName(levelName); }

        public static void ExternalCall(string functionName, params object[] args) { Internal_ExternalCall(functionName); }
        public static void ExternalEval(string script) { Internal_ExternalCall(script); }

        public static int GetUserAuthorizationRequestMode() { return GetUserAuthorizationRequestMode_Internal(); }
    }
}
