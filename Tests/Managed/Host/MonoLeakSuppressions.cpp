// The runtime (linked from its static archive) keeps its metadata, JIT code
// and thread records until the process ends; the leak checker excuses the
// runtime's own function prefixes and nothing else.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:monoeg_\n"
           "leak:mono_\n"
           "leak:sgen_\n";
}
