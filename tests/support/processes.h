// The processes below this one, as /proc shows them: WebKit's web and network
// processes for the shell's tests and benchmarks. A process may end while it
// is read; then it is left out, or its figures are zero. No GoogleTest here:
// the benchmarks link it too.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace verdalune::testkit {

// The web process's name as the kernel keeps it (cut to 15 characters).
inline constexpr std::string_view kWebProcessName = "WebKitWebProces";

// The processes named `name` that `parent` started and that have not ended.
std::set<pid_t> child_processes(pid_t parent, std::string_view name);

// `root` first, then every process below it, each after its parent.
std::vector<pid_t> process_tree(pid_t root);

// The kernel's name of the process; empty when it is gone.
std::string process_name(pid_t pid);

// CPU time the process has used, user and system, in clock ticks.
long cpu_ticks(pid_t pid);

struct ProcessMemory {
    double rss_mb = 0;
    double pss_mb = 0;  // proportional: shared pages split among their users
};

// From /proc/<pid>/smaps_rollup.
ProcessMemory process_memory(pid_t pid);

}  // namespace verdalune::testkit
