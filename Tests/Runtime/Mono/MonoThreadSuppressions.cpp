// The runtime's collector sweeps on a worker thread of its own and hands
// blocks between threads through atomics in code that is not instrumented,
// so the thread checker sees only the sweeper's and the allocator's
// memset and memcpy, without the ordering between them. These lines excuse
// exactly the collector's sweep and copy; a race in engine code is still
// reported. The checker asks the program for them at start.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:sweep_block_for_size\n"
           "race:ensure_block_is_checked_for_sweeping\n"
           "race:copy_object_no_checks\n";
}
