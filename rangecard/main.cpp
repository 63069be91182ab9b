// rangecard: range tables from options or files of cases, with the engine of Kovalt.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <csignal>
#include <new>

#include "console/output/fd_output.hpp"
#include "rangecard/cli.hpp"

namespace {

// Descriptors 0, 1 and 2 open on /dev/null where they were closed, so that no file opened later
// lands on one of them (with stderr closed, the error lines would go into the output file).
// Opened for reading only: a write to a closed stdout still fails (EBADF), and is said. A
// write to a pipe nobody reads, or past the file-size limit, fails with EPIPE or EFBIG and is
// handled where it happens, instead of ending the program without a word.
void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
  // Under a limit of the address space, malloc's arena per thread (64 MB of address space each)
  // would take it from the cases: the threads share one arena then.
  rlimit address_space{};
  if (::getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY)
    ::mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  prepare_process();
  try {
    return kv::rangecard::run_command_line(argc, argv);
  } catch (const std::bad_alloc&) {
    // Whatever was being built is gone; the line needs no memory.
    constexpr char MESSAGE[] = "rangecard: out of memory\n";
    kv::write_fully(2, MESSAGE, sizeof MESSAGE - 1);
    return 1;
  }
}
