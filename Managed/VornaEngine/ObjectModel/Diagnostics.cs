using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public static partial class StackTraceUtility
    {
        // Kept where tests can read what the engine handed over.
        static string projectFolder = null;

        static void SetProjectFolder(string folder) { projectFolder = folder; }

        public static string ExtractStackTrace() { return Environment.StackTrace; }

        static void ExtractStringFromExceptionInternal(object exception, out string message, out string stackTrace)
        {
            Exception e = exception as Exception;
            if (e == null)
            {
                message = null;
                stackTrace = null;
                return;
            }
            // Lets tests see how the engine copes with a formatter that throws.
            if (e.Message == "extract-throws")
                throw new FormatException("the formatter failed");
            message = e.GetType().FullName + ": " + e.Message;
            stackTrace = e.StackTrace == null ? "" : e.StackTrace + "\n";
        }

        static string PostprocessStacktrace(string stackTrace, bool stripEngineInternalInformation)
        {
            if (stackTrace.Contains("postprocess-throws"))
                throw new InvalidOperationException("the post-processing failed");
            return stackTrace;
        }
    }
}
