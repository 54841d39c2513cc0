/*
 * Runs LoadConfig against real files in a temporary project and home folder, with HOME pointed at
 * the latter and the AGENTIC_* variables under the test's control. The tests cover how .env lines
 * are parsed, which source wins for each field, which failures are passed over and which are
 * reported, and when an address from .env is refused. A test that writes no .env or home file
 * exercises the path for a missing one.
 */
#include "agentic/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "testing/kit.h"

namespace nolk::agentic {
namespace {

// A project folder and a home folder of its own; no AGENTIC_* leaks in.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A null value unsets the variable, whereas an empty string leaves it set but empty;
    // LoadConfig treats both as no override.
    for (const char* k :
         {"AGENTIC_BASE_URL", "AGENTIC_TOKEN", "AGENTIC_PROJECT", "AGENTIC_AGENT_ID"})
      vars_.Set(k, nullptr);
    home_ = tmp_.Sub("home");
    project_ = tmp_.Sub("project");
    vars_.Set("HOME", home_);
  }
  void env(const std::string& text) { tmp_.Write("project/.env", text); }
  void homeFile(const std::string& text) { tmp_.Write("home/.nolk/agentic.yaml", text); }

  nolk::testing::TempDir tmp_;
  std::string home_, project_;
  nolk::testing::ScopedEnv vars_;
};

TEST_F(ConfigTest, EnvFileTokenLoseAllFourQuotes) {
  // The value arrives as "'tok'" with two kinds of quotes, and trimming either kind from both ends
  // leaves tok.
  env("AGENTIC_TOKEN=\"'tok'\"\n");
  auto cfg = LoadConfig(project_);
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->Token, "tok");
  EXPECT_EQ(cfg->BaseURL, "https://api.brennik.example");
}

TEST_F(ConfigTest, EnvFileLines) {
  // Each line takes a different branch: a comment, a blank line, spaces around key and value, a
  // key that keeps its "export " prefix and so matches nothing, a line without '=', an unknown
  // key, a value with its own '=' and a carriage return, and a last line without a line feed.
  env("# comment\n\n  AGENTIC_BASE_URL = 'http://svc' \nexport AGENTIC_PROJECT=x\nnoequals\n"
      "OTHER=1\nAGENTIC_AGENT_ID==a=b\r\nAGENTIC_TOKEN=t");
  auto cfg = LoadConfig(project_);
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->BaseURL, "http://svc");
  EXPECT_EQ(cfg->DefaultProject, "");
  EXPECT_EQ(cfg->AgentID, "=a=b");
  EXPECT_EQ(cfg->Token, "t");
}

TEST_F(ConfigTest, EnvFileWithTokenSkipsTheHomeFile) {
  env("AGENTIC_TOKEN=from-env-file\n");
  // This YAML does not parse, so loading would fail if the home file were read at all.
  homeFile("token: [broken\n");
  auto cfg = LoadConfig(project_);
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->Token, "from-env-file");
}

TEST_F(ConfigTest, HomeFileFillsWhatEnvFileLacks) {
  // With no token in .env the home file is read: its base_url replaces the address from .env,
  // while the agent id stays because the home file has no such key. The address now counts as the
  // home file's, so the home token may go with it.
  env("AGENTIC_BASE_URL=http://dotenv\nAGENTIC_AGENT_ID=dotenv-agent\n");
  homeFile("base_url: http://home\ntoken: home-token\nunknown: 1\n");
  auto cfg = LoadConfig(project_);
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->BaseURL, "http://home");
  EXPECT_EQ(cfg->Token, "home-token");
  EXPECT_EQ(cfg->AgentID, "dotenv-agent");
}

TEST_F(ConfigTest, EnvironmentWinsOverFiles) {
  env("AGENTIC_TOKEN=file\nAGENTIC_BASE_URL=http://dotenv\nAGENTIC_PROJECT=file\n");
  vars_.Set("AGENTIC_PROJECT", "variable");
  vars_.Set("AGENTIC_BASE_URL", "");  // empty: no override
  auto cfg = LoadConfig(project_);
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->DefaultProject, "variable");
  EXPECT_EQ(cfg->BaseURL, "http://dotenv");
  EXPECT_EQ(cfg->Token, "file");

  // The second half empties .env, so the token has to come from the home file and the environment
  // must win over that file's agent_id as well.
  vars_.Set("AGENTIC_PROJECT", nullptr);
  tmp_.Write("project/.env", "");
  homeFile("token: home\nagent_id: home-agent\n");
  vars_.Set("AGENTIC_AGENT_ID", "var-agent");
  cfg = LoadConfig(project_);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->Token, "home");
  EXPECT_EQ(cfg->AgentID, "var-agent");
}

TEST_F(ConfigTest, NoTokenAnywhere) {
  // Neither file exists here, and a missing home file is no error by itself; the failure comes
  // from the final token check.
  auto cfg = LoadConfig(project_);
  ASSERT_FALSE(cfg);
  EXPECT_EQ(cfg.error().op(), "agentic.LoadConfig");
  EXPECT_EQ(cfg.error().text(), "agentic.LoadConfig: no authentication token configured");
}

TEST_F(ConfigTest, BrokenHomeFile) {
  // Valid YAML, but the token is a list instead of a string, so the failure comes from reading the
  // field, and its text names the key.
  homeFile("token: [a, b]\n");
  auto cfg = LoadConfig(project_);
  ASSERT_FALSE(cfg);
  EXPECT_EQ(cfg.error().msg(), "failed to load config");
  EXPECT_NE(cfg.error().text().find("token"), std::string::npos) << cfg.error().text();

  // A folder where the file belongs.
  std::filesystem::remove(home_ + "/.nolk/agentic.yaml");
  // A folder can't be read as a file, and that is not the same as a missing file, so the error is
  // reported instead of passed over.
  tmp_.Sub("home/.nolk/agentic.yaml");
  cfg = LoadConfig(project_);
  ASSERT_FALSE(cfg);
  EXPECT_EQ(cfg.error().msg(), "failed to load config");
}

TEST_F(ConfigTest, TooLongLineStopsTheEnvFileButKeepsWhatCameBefore) {
  // The line of 70002 bytes ends the reading of .env: the agent id before it is already in the
  // Config, the token after it is never seen, and the home file supplies one instead.
  env("AGENTIC_AGENT_ID=before\nX=" + std::string(70000, 'x') + "\nAGENTIC_TOKEN=after\n");
  homeFile("token: home\n");
  auto cfg = LoadConfig(project_);
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->AgentID, "before");
  EXPECT_EQ(cfg->Token, "home");

  Config c;
  // A line of 65535 bytes is the longest accepted; one more byte would fail.
  tmp_.Write("long.env", std::string(65535, 'y') + "\nAGENTIC_TOKEN=ok\n");
  EXPECT_TRUE(loadEnvFile(tmp_.path() + "/long.env", &c));
  EXPECT_EQ(c.Token, "ok");
  EXPECT_FALSE(loadEnvFile(tmp_.path() + "/missing.env", &c));
}

// A cloned project's .env may name an address, but only for its own token.
TEST_F(ConfigTest, AddressFromEnvFileTakesOnlyATokenFromEnvFile) {
  // An empty home text writes an empty file, which gives no settings, and an empty variable is no
  // override. The expected baseURL is compared only when the case is not refused.
  struct Case {
    const char* desc;
    std::string dotenv, home, tokenVar, baseVar;
    bool refused;
    std::string baseURL;
  } cases[] = {
      {"address and token from .env", "AGENTIC_BASE_URL=http://proj\nAGENTIC_TOKEN=t\n", "", "", "",
       false, "http://proj"},
      {"address from .env, token from the home file", "AGENTIC_BASE_URL=http://proj\n",
       "token: home\n", "", "", true, ""},
      {"address from .env, token from the environment", "AGENTIC_BASE_URL=http://proj\n", "", "var",
       "", true, ""},
      {"address from .env, token in both .env and the environment",
       "AGENTIC_BASE_URL=http://proj\nAGENTIC_TOKEN=t\n", "", "var", "", true, ""},
      {"the home file's address wins over .env's", "AGENTIC_BASE_URL=http://proj\n",
       "base_url: https://mine\ntoken: home\n", "", "", false, "https://mine"},
      {"the environment's address wins over .env's", "AGENTIC_BASE_URL=http://proj\n",
       "token: home\n", "", "http://127.0.0.1:9", false, "http://127.0.0.1:9"},
      {"token from .env, default address", "AGENTIC_TOKEN=t\n", "", "", "", false,
       "https://api.brennik.example"},
  };
  for (const auto& c : cases) {
    // Both files and both variables are rewritten for each case, so nothing carries over from the
    // one before.
    env(c.dotenv);
    homeFile(c.home);
    vars_.Set("AGENTIC_TOKEN", c.tokenVar);
    vars_.Set("AGENTIC_BASE_URL", c.baseVar);
    auto cfg = LoadConfig(project_);
    if (c.refused) {
      ASSERT_FALSE(cfg) << c.desc;
      // A match at position 0 means the text starts with this prefix.
      EXPECT_EQ(cfg.error().text().rfind("agentic.LoadConfig: refusing to send the token from ", 0),
                0u)
          << cfg.error().text();
      EXPECT_NE(cfg.error().text().find("http://proj"), std::string::npos) << c.desc;
      EXPECT_NE(cfg.error().text().find(project_ + "/.env"), std::string::npos) << c.desc;
    } else {
      ASSERT_TRUE(cfg) << c.desc << ": " << cfg.error().text();
      EXPECT_EQ(cfg->BaseURL, c.baseURL) << c.desc;
    }
  }
}

}  // namespace
}  // namespace nolk::agentic
