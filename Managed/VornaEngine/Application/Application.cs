// The application: quitting, levels, paths, the log callback and the text of
// calls into a hosting page.
using System;
using System.Collections;
using System.Globalization;
using System.Runtime.CompilerServices;
using System.Text;

namespace VornaEngine
{
    // The class of a log message, numbered as the engine's log entry point.
    public enum LogType
    {
        Error = 0,
        Assert = 1,
        Warning = 2,
        Log = 3,
        Exception = 4,
    }

    // Handed unchanged to the loading thread as its priority.
    public enum ThreadPriority
    {
        Low = 0,
        BelowNormal = 1,
        Normal = 2,
        High = 4,
    }

    // Permissions a script asks the user for; a request covers all its bits.
    [Flags]
    public enum UserAuthorization
    {
        WebCam = 1,
        Microphone = 2,
    }

    public sealed partial class Application
    {
        public delegate void LogCallback(string condition, string stackTrace, LogType type);

        static volatile LogCallback s_LogCallbackHandler;

        // The engine calls this for every log message it forwards. The slot
        // is read once: another thread may clear it at any moment.
        static void CallLogCallback(string logString, string stackTrace, LogType type)
        {
            LogCallback handler = s_LogCallbackHandler;
            if (handler != null)
                handler(logString, stackTrace, type);
        }

        public static void RegisterLogCallback(LogCallback handler)
        {
            s_LogCallbackHandler = handler;
            SetLogCallbackDefined(handler != null, false);
        }

        public static void RegisterLogCallbackThreaded(LogCallback handler)
        {
            s_LogCallbackHandler = handler;
            SetLogCallbackDefined(handler != null, true);
        }

        // --- Levels: by index the name is null, by name the index is -1 ---

        public static void LoadLevel(int index) { LoadLevelAsync(null, index, false, true); }
        public static void LoadLevel(string name) { LoadLevelAsync(name, -1, false, true); }
        public static AsyncOperation LoadLevelAsync(int index) { return LoadLevelAsync(null, index, false, false); }
        public static AsyncOperation LoadLevelAsync(string levelName) { return LoadLevelAsync(levelName, -1, false, false); }
        public static AsyncOperation LoadLevelAdditiveAsync(int index) { return LoadLevelAsync(null, index, true, false); }
        public static AsyncOperation LoadLevelAdditiveAsync(string levelName) { return LoadLevelAsync(levelName, -1, true, false); }
        public static void LoadLevelAdditive(int index) { LoadLevelAsync(null, index, true, true); }
        public static void LoadLevelAdditive(string levelName) { LoadLevelAsync(levelName, -1, true, true); }

        public static float GetStreamProgressForLevel(string levelName) { return GetStreamProgressForLevelByName(levelName); }
        public static bool CanStreamedLevelBeLoaded(string levelName) { return CanStreamedLevelBeLoadedByName(levelName); }

        public static void CaptureScreenshot(string filename) { CaptureScreenshot(filename, 0); }

        public static bool isPlayerBuild { get { return !isEditor; } }
        public static string absoluteURLAlias { get { return absoluteURL; } }

        // --- User authorization ---

        public static void ReplyToUserAuthorizationRequest(bool reply) { ReplyToUserAuthorizationRequest(reply, false); }
        public static int GetUserAuthorizationRequestMode() { return GetUserAuthorizationRequestMode_Internal(); }

        // --- Calls into the hosting page ---

        const string kNullArgument = "null";
        const string kArgumentSeparator = ",";
        const string kListOpen = "[";
        const string kListClose = "]";
        const string kQuoteCharacterArgument = "\"\\\"\"";

        public static void ExternalCall(string functionName, params object[] args)
        {
            Internal_ExternalCall(BuildExternalInvocation(functionName, args));
        }

        public static void ExternalEvaluate(string script)
        {
            if (script.Length > 0 && script[script.Length - 1] != ';')
                script += ';';
            Internal_ExternalCall(script);
        }

        static string BuildExternalInvocation(string functionName, object[] args)
        {
            StringBuilder text = new StringBuilder();
            text.Append(functionName);
            text.Append('(');
            int count = args.Length;
            for (int i = 0; i < count; ++i)
            {
                if (i != 0)
                    text.Append(kArgumentSeparator);
                text.Append(ObjectToCallArgument(args[i]));
            }
            text.Append(')');
            text.Append(';');
            return text.ToString();
        }

        // A string as a literal of the page's script language.
        static string QuoteString(string text)
        {
            text = text.Replace("\\", "\\\\");
            text = text.Replace("\"", "\\\"");
            text = text.Replace("'", "\\'");
            text = text.Replace("\n", "\\n");
            text = text.Replace("\r", "\\r");
            text = text.Replace("\u2028", "\\u2028");
            text = text.Replace("\u2029", "\\u2029");
            return "\"" + text + "\"";
        }

        static string ObjectToCallArgument(object o)
        {
            if (o == null)
                return kNullArgument;
            if (o is string)
                return QuoteString((string)o);
            if (o is int || o is short || o is long || o is byte || o is bool)
                return o.ToString();
            if (o is float)
                return ((float)o).ToString(NumberFormatInfo.InvariantInfo);
            if (o is double)
                return ((double)o).ToString(NumberFormatInfo.InvariantInfo);
            if (o is char)
            {
                char c = (char)o;
                if (c == '"')
                    return kQuoteCharacterArgument;
                return "\"" + c + "\"";
            }
            IList list = o as IList;
            if (list != null)
            {
                StringBuilder text = new StringBuilder();
                text.Append(kListOpen);
                int count = list.Count;
                for (int i = 0; i < count; ++i)
                {
                    if (i != 0)
                        text.Append(kArgumentSeparator);
                    text.Append(ObjectToCallArgument(list[i]));
                }
                text.Append(kListClose);
                return text.ToString();
            }
            return QuoteString(o.ToString());
        }
    }
}
