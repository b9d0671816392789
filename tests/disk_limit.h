#pragma once
// A disk that fills up while a file is written, without a disk: while a
// DiskLimit lives, no file of this process (nor of a program it starts) can
// grow past `bytes`; a write past it fails (EFBIG) as a write to a full disk
// fails, instead of ending the process with a signal. The engine's own
// writes meet a full disk through fileio::setFullDisk; DiskGuard takes that
// one away however a test ends.
#include <signal.h>
#include <sys/resource.h>

#include "engine/fileio.h"

namespace orvtest {

struct DiskGuard {
  ~DiskGuard() { dbf::fileio::setFullDisk(-1, false); }
};

class DiskLimit {
 public:
  explicit DiskLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    Apply(bytes);
  }
  ~DiskLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, previous_);
  }
  DiskLimit(const DiskLimit&) = delete;
  DiskLimit& operator=(const DiskLimit&) = delete;

  // For a child process about to start (async-signal-safe).
  static void Apply(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit r;
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &r);
  }

 private:
  struct rlimit old_ {};
  sighandler_t previous_ = SIG_DFL;
};

}  // namespace orvtest
