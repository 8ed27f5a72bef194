// Stack texts: the engine's form of a managed stack, the message and trace
// of an exception chain, and the clean-up of the runtime's own traces for
// the log. The managed API's start-up and the wall clock sit here too.
//
// The runtime writes a frame as
//   "  at Game.Ship.Fire (System.Int32 n) [0x0001c] in /abs/Ship.cs:3 "
// and the engine's form of the same frame is
//   "Game.Ship:Fire(Int32) (at /abs/Ship.cs:3)"
// which the bridge reads the file and line from.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Reflection;
using System.Text;

namespace VornaEngine
{
    public static partial class StackTraceUtility
    {
        // Cut from the start of file names; the engine sets it to its
        // current folder once the assemblies are loaded.
        static string projectFolder = "";

        // --- The engine's frame form ---
        const string kNamespaceSeparator = ".";
        const string kMemberSeparator = ":";
        const string kParametersOpen = "(";
        const string kParameterSeparator = ", ";
        const string kClose = ")";
        const string kLocationPrefix = " (at ";
        const string kLineSeparator = "\n";
        // Log calls are where a message came from, not where it happened.
        const string kExemptNamespace = "VornaEngine";
        const string kExemptClass = "Debug";

        // --- Exception texts ---
        const string kMessageSeparator = ": ";
        const string kRethrowPrefix = "Rethrow as ";
        const string kNullException = "ExtractStringFromException called with a null exception";
        const string kNotAnException = "ExtractStringFromException called with an object that is not an exception";

        // --- The runtime's trace, as the post-processing rewrites it ---
        // Frames of the class library and of the engine itself, in both forms.
        static readonly string[] kSystemPrefixes =
            { "System.", "Mono.", "VornaEngine.", "at System.", "at Mono.", "at VornaEngine." };
        const string kSkipPrefix = "--- End of";
        // Below the engine's call of a method by name lies only the engine.
        const string kStopPrefix = "at VornaEngine.SetupCoroutine.";
        const string kLocationMarker = " [0x";
        static readonly string[] kDropSubstrings =
            { "(wrapper runtime-invoke)", "(wrapper delegate-invoke)", "(wrapper dynamic-method)" };
        const char kOpeningMarker = '[';
        const char kClosingMarker = ']';
        const string kFramePrefix = "at ";
        const string kOffsetOpener = "[0x";
        // What is left of an internal call's frame names the binding.
        const string kRemovable = "(wrapper managed-to-native) ";
        // The runtime's " [0x0001c] in " loses its offset first, leaving two
        // blanks before "in ".
        const string kInMarker = "  in ";

        static void SetProjectFolder(string folder)
        {
            projectFolder = folder;
        }

        public static string ExtractStackTrace()
        {
            return FormatStackFrames(new StackTrace(1, true));
        }

        static bool StartsWithSystemPrefix(object name)
        {
            string text = (string)name;
            for (int i = 0; i < kSystemPrefixes.Length; ++i)
                if (text.StartsWith(kSystemPrefixes[i], StringComparison.Ordinal))
                    return true;
            return false;
        }

        public static string ExtractStringFromException(object exception)
        {
            string message;
            string stackTrace;
            ExtractStringFromExceptionInternal(exception, out message, out stackTrace);
            return message + kLineSeparator + stackTrace;
        }

        // The message is the innermost exception's; the trace runs from the
        // innermost exception's frames outwards, each outer exception
        // introduced by a rethrow line, then the caller's own stack.
        static void ExtractStringFromExceptionInternal(object exceptiono, out string message, out string stackTrace)
        {
            if (exceptiono == null)
                throw new ArgumentException(kNullException);
            Exception exception = exceptiono as Exception;
            if (exception == null)
                throw new ArgumentException(kNotAnException);

            // The runtime formats a trace afresh on every read: each one is
            // read once. The chain is walked from the outside in, and the
            // text runs the other way: the innermost trace, then for each
            // exception further out its rethrow line and its trace.
            Exception[] chain = new Exception[ChainLength(exception)];
            for (int i = 0; i < chain.Length; ++i, exception = exception.InnerException)
                chain[i] = exception;
            int last = chain.Length - 1;
            string innermostTrace = chain[last].StackTrace;
            StringBuilder builder = new StringBuilder(innermostTrace == null ? 512 : innermostTrace.Length * 2);
            builder.Append(innermostTrace);
            for (int i = last - 1; i >= 0; --i)
            {
                string outerTrace = chain[i].StackTrace;
                builder.Append(kLineSeparator);
                builder.Append(kRethrowPrefix);
                AppendExceptionName(builder, chain[i]);
                builder.Append(kLineSeparator);
                builder.Append(outerTrace);
            }
            StringBuilder name = new StringBuilder(64);
            AppendExceptionName(name, chain[last]);
            message = name.ToString();
            builder.Append(kLineSeparator);
            AppendStackFrames(new StackTrace(1, true), builder);
            stackTrace = builder.ToString();
        }

        static int ChainLength(Exception exception)
        {
            int length = 0;
            for (; exception != null; exception = exception.InnerException)
                ++length;
            return length;
        }

        // "Type" or, with a message that is not blank, "Type: message".
        static void AppendExceptionName(StringBuilder builder, Exception exception)
        {
            builder.Append(exception.GetType().Name);
            string text = exception.Message;
            if (!string.IsNullOrWhiteSpace(text))
            {
                builder.Append(kMessageSeparator);
                builder.Append(text);
            }
        }

        // Rewrites the runtime's trace lines into the engine's frame form.
        // With strip set, runs of class-library and engine frames shrink to
        // their last frame, without its location.
        static string PostprocessStacktrace(string oldString, bool stripEngineInternalInformation)
        {
            if (oldString == null)
                return "";
            bool strip = stripEngineInternalInformation;
            string[] lines = oldString.Split('\n');
            StringBuilder result = new StringBuilder(oldString.Length);
            for (int i = 0; i < lines.Length; ++i)
                lines[i] = lines[i].Trim();

            for (int i = 0; i < lines.Length; ++i)
            {
                string line = lines[i];
                if (line.Length == 0 || line[0] == '\n')
                    continue;
                if (line.StartsWith(kSkipPrefix, StringComparison.Ordinal))
                    continue;
                if (strip && line.StartsWith(kStopPrefix, StringComparison.Ordinal))
                    break;
                if (strip && i < lines.Length - 1 && StartsWithSystemPrefix(line))
                {
                    if (StartsWithSystemPrefix(lines[i + 1]))
                        continue;
                    int location = line.IndexOf(kLocationMarker, StringComparison.Ordinal);
                    if (location != -1)
                        line = line.Substring(0, location);
                }
                if (ContainsAny(line, kDropSubstrings))
                    continue;
                if (strip && line[0] == kOpeningMarker && line[line.Length - 1] == kClosingMarker)
                    continue;
                if (line.StartsWith(kFramePrefix, StringComparison.Ordinal))
                    line = line.Remove(0, kFramePrefix.Length);
                int offset = line.IndexOf(kOffsetOpener, StringComparison.Ordinal);
                int offsetEnd = offset == -1 ? -1 : line.IndexOf(kClosingMarker, offset);
                if (offset != -1 && offsetEnd > offset)
                    line = line.Remove(offset, offsetEnd - offset + 1);
                line = line.Replace(kRemovable, "");
                // The runtime refuses to replace an empty text, and the
                // folder is empty until the engine sets it.
                if (!string.IsNullOrEmpty(projectFolder))
                    line = line.Replace(projectFolder, "");
                line = line.Replace('\\', '/');
                int inMarker = line.LastIndexOf(kInMarker, StringComparison.Ordinal);
                if (inMarker != -1)
                {
                    line = line.Remove(inMarker, kInMarker.Length);
                    line = line.Insert(inMarker, kLocationPrefix);
                    line = line + kClose;
                }
                result.Append(line);
                result.Append(kLineSeparator);
            }
            return result.ToString();
        }

        static bool ContainsAny(string line, string[] parts)
        {
            for (int i = 0; i < parts.Length; ++i)
                if (line.IndexOf(parts[i], StringComparison.Ordinal) != -1)
                    return true;
            return false;
        }

        // A method's "Namespace.Type:Name(Parameters)", formed once per
        // method and thread: the reflection behind it costs more than the
        // rest of a frame, and the same methods recur in every trace.
        [ThreadStatic] static Dictionary<MethodBase, string> s_MethodTexts;

        static string MethodText(MethodBase method, Type type)
        {
            if (s_MethodTexts == null)
                s_MethodTexts = new Dictionary<MethodBase, string>();
            string text;
            if (s_MethodTexts.TryGetValue(method, out text))
                return text;
            StringBuilder builder = new StringBuilder(64);
            string space = type.Namespace;
            if (!string.IsNullOrEmpty(space))
            {
                builder.Append(space);
                builder.Append(kNamespaceSeparator);
            }
            builder.Append(type.Name);
            builder.Append(kMemberSeparator);
            builder.Append(method.Name);
            builder.Append(kParametersOpen);
            ParameterInfo[] parameters = method.GetParameters();
            for (int p = 0; p < parameters.Length; ++p)
            {
                if (p > 0)
                    builder.Append(kParameterSeparator);
                builder.Append(parameters[p].ParameterType.Name);
            }
            builder.Append(kClose);
            text = builder.ToString();
            s_MethodTexts[method] = text;
            return text;
        }

        static string FormatStackFrames(StackTrace trace)
        {
            StringBuilder builder = new StringBuilder(255);
            AppendStackFrames(trace, builder);
            return builder.ToString();
        }

        static void AppendStackFrames(StackTrace trace, StringBuilder builder)
        {
            for (int i = 0; i < trace.FrameCount; ++i)
            {
                StackFrame frame = trace.GetFrame(i);
                MethodBase method = frame.GetMethod();
                if (method == null)
                    continue;
                Type type = method.DeclaringType;
                if (type == null)
                    continue;
                builder.Append(MethodText(method, type));

                string file = frame.GetFileName();
                if (file != null && !(type.Name == kExemptClass && type.Namespace == kExemptNamespace))
                {
                    builder.Append(kLocationPrefix);
                    if (!string.IsNullOrEmpty(projectFolder) && file.StartsWith(projectFolder, StringComparison.Ordinal))
                        file = file.Substring(projectFolder.Length);
                    builder.Append(file);
                    builder.Append(kMemberSeparator);
                    builder.Append(frame.GetFileLineNumber());
                    builder.Append(kClose);
                }
                builder.Append(kLineSeparator);
            }
        }
    }

    // The managed API's start-up: the engine runs it once, after loading
    // the assemblies and before the first script.
    public static class ManagedStartup
    {
        public static void Run()
        {
            VornaLogWriter.Init();
        }
    }

    // The GUI's clock for its repeat timing. It reads the universal time
    // once, at first use, and moves on by a monotonic stopwatch from there,
    // so that a clock or daylight-saving change can neither stall nor burst
    // a held button's repeats; scripts still see DateTime values. The local
    // date would need the time zone, which the GUI's type initializer (it
    // reads this clock) must not depend on: the repeats only compare times.
    public sealed class WallClock
    {
        // Tests pin the clock here; null reads the running clock.
        internal static DateTime? s_Override;
        // Where the origin comes from; tests put a stand-in here and Restart.
        internal static Func<DateTime> s_OriginDate = () => DateTime.UtcNow;

        static DateTime s_Origin;
        static Stopwatch s_SinceOrigin;

        // Takes a new origin from s_OriginDate and starts counting from it.
        internal static void Restart()
        {
            s_Origin = s_OriginDate();
            s_SinceOrigin = Stopwatch.StartNew();
        }

        public static DateTime now
        {
            get
            {
                if (s_Override.HasValue)
                    return s_Override.Value;
                if (s_SinceOrigin == null)
                    Restart();
                return s_Origin + s_SinceOrigin.Elapsed;
            }
        }
    }
}
