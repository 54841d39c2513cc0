/*
 * Checks the expansion of dollar references in the signing settings and the defaults taken from
 * the environment. ScopedEnv objects set the variables and put the old values back when a test
 * ends, so the tests do not depend on the caller's environment.
 */
#include "build/signing/config.h"

#include <gtest/gtest.h>

#include "build/test_support.h"

namespace nolk::build::signing {
namespace {

using testsupport::ScopedEnv;

TEST(ExpandEnvTest, ExpandsTextsThatBeginWithADollar) {
  ScopedEnv a("NOLK_X", "ex");
  ScopedEnv b("NOLK_Y", "why");
  // Explicitly unset, so a variable of this name in the surrounding environment cannot change the
  // result.
  ScopedEnv u("NOLK_UNSET", std::nullopt);
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"$NOLK_X", "ex"},
      {"${NOLK_X}", "ex"},
      {"$NOLK_X-$NOLK_Y", "ex-why"},
      {"${NOLK_X}${NOLK_Y}/x", "exwhy/x"},
      {"$NOLK_UNSET", ""},
      {"$NOLK_X$", "ex$"},                // a lone trailing dollar stays
      {"$NOLK_X ${}", "ex "},             // empty braces are dropped
      {"$NOLK_X ${NOLK_Y", "ex NOLK_Y"},  // an unclosed brace drops "${"
      {"$", "$"},
      {"Dev $NOLK_X", "Dev $NOLK_X"},  // a reference later in the text stays
      {"", ""},
  };
  // The same text goes into all seven fields, so a field left out of ExpandEnv fails on the first
  // case.
  for (const auto& c : cases) {
    SignConfig s;
    s.GPG.Key = c.in;
    s.MacOS.Identity = c.in;
    s.MacOS.AppleID = c.in;
    s.MacOS.TeamID = c.in;
    s.MacOS.AppPassword = c.in;
    s.Windows.Certificate = c.in;
    s.Windows.Password = c.in;
    s.ExpandEnv();
    for (const std::string* got :
         {&s.GPG.Key, &s.MacOS.Identity, &s.MacOS.AppleID, &s.MacOS.TeamID, &s.MacOS.AppPassword,
          &s.Windows.Certificate, &s.Windows.Password}) {
      EXPECT_EQ(*got, c.want) << c.in;
    }
  }
}

TEST(DefaultSignConfigTest, ReadsTheEnvironmentAtEachCall) {
  ScopedEnv key("GPG_KEY_ID", "K1");
  ScopedEnv id("CODESIGN_IDENTITY", "I1");
  ScopedEnv apple("APPLE_ID", "a@example.com");
  ScopedEnv team("APPLE_TEAM_ID", "T1");
  // The leading dollar shows that the defaults are taken literally: the text must come back
  // unchanged, because ExpandEnv is not called here.
  ScopedEnv pw("APPLE_APP_PASSWORD", "$secret");
  SignConfig c = DefaultSignConfig();
  EXPECT_TRUE(c.Enabled);
  EXPECT_EQ(c.GPG.Key, "K1");
  EXPECT_EQ(c.MacOS.Identity, "I1");
  EXPECT_EQ(c.MacOS.AppleID, "a@example.com");
  EXPECT_EQ(c.MacOS.TeamID, "T1");
  EXPECT_EQ(c.MacOS.AppPassword, "$secret");
  EXPECT_FALSE(c.MacOS.Notarize);
  EXPECT_EQ(c.Windows.Certificate, "");
  // A second guard on the same variable is destroyed first and restores "K1"; the outer guard then
  // restores the value from before the test.
  ScopedEnv key2("GPG_KEY_ID", "K2");
  EXPECT_EQ(DefaultSignConfig().GPG.Key, "K2");
}

}  // namespace
}  // namespace nolk::build::signing
