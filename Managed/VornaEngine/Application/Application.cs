// The application: quitting, levels, paths and the log callback.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public sealed partial class Application
    {
        static void CallLogCallback(string logString, string stackTrace, int type, bool invokedOnMainThread) {}
    }
}
