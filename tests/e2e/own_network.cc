// own_network COMMAND [ARG...]: runs COMMAND in a network namespace of its
// own, its loopback interface up, and exits as COMMAND does.
//
// CTest starts every end-to-end case through this program, so that no two
// cases share a loopback interface, whatever the parallelism: each may bind
// any address of 127.0.0.0/8 on port 102 without meeting another. As root
// (or as the root of a user namespace, as inside tools/test.sh) the namespace
// is a plain network namespace; as another user it lies inside a user
// namespace of its own in which that user is root, so that port 102 can be
// bound there. The command finds VELKARO_E2E_OWN_NETWORK=1 in its
// environment.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "own_network: %s: %s\n", what.c_str(),
               std::strerror(errno));
  return 125;
}

bool WriteFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// A network namespace of the caller's own; a user namespace around it when
// the caller may not make one alone.
bool EnterOwnNetwork(std::string& failed) {
  if (unshare(CLONE_NEWNET) == 0) return true;
  if (errno != EPERM) {
    failed = "unshare(CLONE_NEWNET)";
    return false;
  }
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    failed =
        "unshare(CLONE_NEWUSER | CLONE_NEWNET) (this machine may forbid user "
        "namespaces; run the cases as root)";
    return false;
  }
  if (!WriteFile("/proc/self/setgroups", "deny") ||
      !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    failed = "mapping the user to root in the new user namespace";
    return false;
  }
  return true;
}

bool LoopbackUp(std::string& failed) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    failed = "socket";
    return false;
  }
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (!up) failed = "bringing the loopback interface up";
  close(fd);
  return up;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: own_network COMMAND [ARG...]\n");
    return 2;
  }
  std::string failed;
  if (!EnterOwnNetwork(failed) || !LoopbackUp(failed)) return Fail(failed);
  if (setenv("VELKARO_E2E_OWN_NETWORK", "1", 1) != 0) return Fail("setenv");
  execvp(argv[1], argv + 1);
  return Fail(std::string("cannot run ") + argv[1]);
}
