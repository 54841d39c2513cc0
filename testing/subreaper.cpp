// nolk_subreaper CMD ARGS...: runs CMD as a child subreaper, so every
// orphaned descendant becomes its child and is reaped rather than left as a
// zombie. SIGINT, SIGTERM and SIGHUP are passed on to CMD. Exits with CMD's
// status (128 + N for a signal), after reaping what has already ended.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>

namespace {
volatile sig_atomic_t child = 0;
void pass(int sig) {
  if (child > 0) ::kill(child, sig);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: nolk_subreaper CMD [ARGS...]\n");
    return 2;
  }
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("prctl");
    return 2;
  }
  struct sigaction act {};
  act.sa_handler = pass;
  sigemptyset(&act.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &act, nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &dfl, nullptr);
    ::execvp(argv[1], argv + 1);
    std::perror("exec");
    _exit(127);
  }
  child = pid;
  int status = 0;
  for (;;) {
    int st = 0;
    pid_t w = ::waitpid(-1, &st, 0);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) break;
    if (w == pid) {
      status = st;
      break;
    }
  }
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
