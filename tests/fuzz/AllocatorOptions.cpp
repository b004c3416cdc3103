// Fuzzing runs short inputs by the million, and AddressSanitizer's allocator dominated them: a
// smaller quarantine keeps it on memory already mapped, and shorter allocation stacks make each
// allocation cheaper. A finding's input is kept; running it again with ASAN_OPTIONS set
// otherwise gives the full stacks.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:malloc_context_size=4";
}
