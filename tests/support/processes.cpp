/*
 * Reads /proc to find and measure processes: all_pids lists the numeric entries of /proc, and
 * read_stat parses one process's stat line into name, state, parent and CPU ticks. The public
 * functions filter or walk those records, and process_memory parses smaps_rollup on its own. A
 * process that ends between listing and reading gives an empty file, so read_stat fails and that
 * process is skipped or reported as zero.
 */
#include "tests/support/processes.h"

#include <dirent.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "tests/support/text_file.h"

namespace verdalune::testkit {
namespace {

// What /proc/<pid>/stat says of a process; none once it is gone.
struct Stat {
    std::string name;
    // The kernel's one-letter state; 'Z' marks a zombie, which child_processes leaves out.
    char state = 0;
    pid_t ppid = 0;
    long utime = 0;  // clock ticks
    long stime = 0;
};

bool read_stat(pid_t pid, Stat& out) {
    const std::string line = read_text_file("/proc/" + std::to_string(pid) + "/stat");
    // The name is in parentheses and may hold anything, ')' included.
    const auto open = line.find('(');
    // rfind rather than find, so a name holding ')' still ends at the last parenthesis, e.g. "12
    // (a) b) S 1 ..." gives the name "a) b".
    const auto close = line.rfind(')');
    // An empty read from a process that has ended has neither parenthesis, so the process reads as
    // absent.
    if (open == std::string::npos || close == std::string::npos) return false;
    out.name = line.substr(open + 1, close - open - 1);
    // Fields from the third on: state, ppid, … utime (14th), stime (15th).
    std::istringstream fields(line.substr(close + 2));
    fields >> out.state >> out.ppid;
    std::string skip;
    // Skips the nine fields from the fifth through the thirteenth so the next two reads land on
    // utime and stime.
    for (int field = 5; field <= 13; ++field) fields >> skip;
    fields >> out.utime >> out.stime;
    return true;
}

std::vector<pid_t> all_pids() {
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* e = readdir(proc)) {
        const std::string name = e->d_name;
        // Only all-digit names are processes; entries such as "self" or "meminfo" are passed over.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    closedir(proc);
    return out;
}

}  // namespace

std::set<pid_t> child_processes(pid_t parent, std::string_view name) {
    std::set<pid_t> out;
    for (pid_t pid : all_pids()) {
        Stat stat;
        if (read_stat(pid, stat) && stat.ppid == parent && stat.name == name && stat.state != 'Z') {
            out.insert(pid);
        }
    }
    return out;
}

std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    for (pid_t pid : all_pids()) {
        Stat stat;
        if (read_stat(pid, stat)) children[stat.ppid].push_back(pid);
    }
    std::vector<pid_t> tree{root};
    // Breadth-first: the index walks the vector while it grows, so each child is appended after
    // its parent; a root with no recorded children yields just {root}.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (pid_t child : children[tree[i]]) tree.push_back(child);
    }
    return tree;
}

std::string process_name(pid_t pid) {
    Stat stat;
    return read_stat(pid, stat) ? stat.name : std::string();
}

long cpu_ticks(pid_t pid) {
    Stat stat;
    return read_stat(pid, stat) ? stat.utime + stat.stime : 0;
}

ProcessMemory process_memory(pid_t pid) {
    ProcessMemory m;
    // An unreadable file, as when the process has ended, leaves both figures at zero.
    std::istringstream rollup(read_text_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    std::string line;
    while (std::getline(rollup, line)) {
        double kb = 0;
        // Each line is tried against both patterns; sscanf returns 1 only when the label and
        // number match, e.g. "Rss: 2048 kB" gives 2.0 MB.
        if (std::sscanf(line.c_str(), "Rss: %lf kB", &kb) == 1) m.rss_mb = kb / 1024.0;
        if (std::sscanf(line.c_str(), "Pss: %lf kB", &kb) == 1) m.pss_mb = kb / 1024.0;
    }
    return m;
}

}  // namespace verdalune::testkit
