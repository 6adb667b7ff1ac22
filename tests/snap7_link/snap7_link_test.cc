// Links the real Snap7 library against our declarations of its client API.
#include <gtest/gtest.h>

#include "plc/s7_client.h"
#include "plc/snap7_api.h"

namespace velkaro {
namespace {

TEST(Snap7Link, CreateErrorTextDestroy) {
  S7Object client = Cli_Create();
  EXPECT_NE(client, 0u);
  char text[1024] = {};
  ASSERT_EQ(Cli_ErrorText(0x00C00000, text, static_cast<int>(sizeof text)), 0);
  EXPECT_STREQ(text, "CPU : Item not available");
  Cli_Destroy(client);
  EXPECT_EQ(client, 0u);
}

TEST(Snap7Link, BindingTextsComeFromTheLibrary) {
  EXPECT_EQ(ClientErrorText(0x00D00000), "CPU : Invalid value supplied");
  EXPECT_EQ(ClientErrorText(0), "OK");
  TS7Client client;
  EXPECT_FALSE(client.Connected());
}

}  // namespace
}  // namespace velkaro
