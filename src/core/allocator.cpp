// Linked into the executables only (never into the tests, whose sanitizers bring their own allocator): the
// executables link mimalloc, which then serves malloc and operator new for the whole process.
#include <mimalloc.h>

namespace {

// A page answer allocates and frees thousands of small blocks. By default mimalloc hands memory back to the system
// as soon as a segment empties, so the same memory went back and was faulted in again at every request: the
// madvise calls and the TLB flushes they cost on every core took a tenth of the time of the client list. Keeping
// freed memory for the next request costs a few megabytes.
const bool FREED_MEMORY_KEPT = [] {
    mi_option_disable(mi_option_allow_decommit);
    return true;
}();

} // namespace
