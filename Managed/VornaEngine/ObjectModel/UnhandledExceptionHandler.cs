// Exceptions that escape a script thread reach the engine's handler.
using System;

namespace VornaEngine
{
    public static partial class UnhandledExceptionHandler
    {
        static void RegisterUECatcher()
        {
            AppDomain.CurrentDomain.UnhandledException += HandleUnhandledException;
        }
    }
}
