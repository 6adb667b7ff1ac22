// Every case runs in a network namespace of its own (own_network, started by
// CTest), so that cases running at once cannot take each other's addresses.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "e2e/e2e_case.h"

namespace velkaro_e2e {
namespace {

std::string NetworkNamespace(const std::string& process) {
  char target[256] = {};
  const std::string link = "/proc/" + process + "/ns/net";
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  return length < 0 ? "" : std::string(target, static_cast<size_t>(length));
}

class OwnNetwork : public E2eCase {};

TEST_F(OwnNetwork, CaseRunsInANetworkNamespaceOfItsOwn) {
  const char* own = std::getenv("VELKARO_E2E_OWN_NETWORK");
  ASSERT_NE(own, nullptr) << "the case was not started through own_network";
  EXPECT_STREQ(own, "1");
  const std::string mine = NetworkNamespace("self");
  const std::string starter = NetworkNamespace(std::to_string(getppid()));
  ASSERT_NE(mine, "");
  ASSERT_NE(starter, "");
  EXPECT_NE(mine, starter) << "the case shares the network of its starter";
}

TEST_F(OwnNetwork, BusyAddressNamesTheCaseHoldingIt) {
  const std::string address = "127.0.0.22";
  ASSERT_EQ(StartPeer(address, [](PeerConnection&, int) {}), "");
  EXPECT_EQ(Port102Problem(address),
            "127.0.0.22:102 is already in use, and only by "
            "OwnNetwork.BusyAddressNamesTheCaseHoldingIt itself, which runs "
            "in a network namespace of its own: it started a second server "
            "on that address");
}

}  // namespace
}  // namespace velkaro_e2e
