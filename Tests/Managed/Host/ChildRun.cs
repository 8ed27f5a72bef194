// Child runs of the test host for what ends a process or outlives it. The
// runs of one ChildRun share a private home folder (their documents,
// library with the preferences, and caches), which Dispose removes.
using System;
using System.IO;

namespace VornaTests
{
    public sealed class ChildRun : IDisposable
    {
        public readonly string home;

        public ChildRun()
        {
            home = Path.Combine(Path.GetTempPath(), "vorna-child-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(home);
        }

        public sealed class Result
        {
            public int status;
            public string output;
            public string errors;

            // For assertion messages: everything the run said.
            public override string ToString()
            {
                return "status " + status + "\n--- output ---\n" + output + "--- errors ---\n" + errors;
            }
        }

        // The fixture VornaEngine.Tests.ChildRuns.<name> in a new process
        // over this object's home, with the further host arguments.
        public Result Run(string fixture, params string[] arguments)
        {
            string[] all = new string[arguments.Length + 2];
            all[0] = "--home";
            all[1] = home;
            Array.Copy(arguments, 0, all, 2, arguments.Length);
            Result result = new Result();
            result.status = Host.RunChild("VornaEngine.Tests.ChildRuns." + fixture, all, out result.output,
                                          out result.errors);
            return result;
        }

        public void Dispose()
        {
            if (Directory.Exists(home))
                Directory.Delete(home, true);
        }
    }
}
