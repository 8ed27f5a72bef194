// Mono keeps its metadata, JIT code and thread records until the process
// ends. The runtime is linked from its static archive (libmonosgen-2.0.a),
// so its allocations carry the runtime's own function prefixes rather than
// a library's name: these lines excuse libmonosgen and nothing else. The
// leak checker asks the program for them at start.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:monoeg_\n"
           "leak:mono_\n"
           "leak:sgen_\n";
}
