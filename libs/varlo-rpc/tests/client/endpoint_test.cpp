/*
 * Tests how the client derives its socket name, home folder, local data folder and socket path
 * from environment variables. The fixture points HOME into a temporary folder, clears the other
 * variables that choose a folder and sets USERNAME to "dev", so each test starts from the same
 * known environment. Table-driven cases then set a few variables and compare the results of
 * socket_name, home_dir, socket_user, local_data_path and local_socket_name with exact expected
 * values. Each loop overwrites every variable it varies, so no case inherits state from the one
 * before.
 */
#include "varlo_rpc/client/endpoint.hpp"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scoped_env.hpp"

namespace varlo_rpc {
namespace {

using std::nullopt;
using varlo_test::ScopedEnv;
using varlo_test::TempDir;
using OptText = std::optional<std::string>;

class EndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // HOME is placed under the temporary folder so the fallback data folder is predictable and
    // local_data() can rebuild it.
    env_.set("HOME", (dir_.path() / "home").native());
    // These are cleared so values inherited from the machine cannot change which fallback wins.
    env_.set("XDG_DATA_HOME", nullopt);
    env_.set("XDG_RUNTIME_DIR", nullopt);
    env_.set("TMPDIR", nullopt);
    env_.set("VARLO_HOME", nullopt);
    env_.set("USERNAME", "dev");
  }
  // The expected home folder when VARLO_HOME is absent. It holds only while XDG_DATA_HOME stays
  // unset.
  std::filesystem::path local_data() const { return dir_.path() / "home" / ".local" / "share" / "varlo"; }

  TempDir dir_;
  ScopedEnv env_;
};

// This process's login name as the password database has it (the machine's tests run as a user it knows).
std::string login() {
  // Falls back to "user" when no login name is found, which is socket_user's last fallback below.
  return login_name().value_or("user");
}

struct NamingCase {
  const char* what;
  OptText varlo_home;
  OptText username;
  std::string socket_name;
  OptText home;  // the home folder when VARLO_HOME names it; otherwise the local data folder
};

TEST_F(EndpointTest, NamesTheSocketAndTheHomeFolderFromTheEnvironment) {
  // All six ten-character groups are letters or digits, so alphanumeric_only keeps 60 characters
  // and drops the 5 separators. substr(12) then leaves the last 48.
  const std::string sixty = "abcdefghij-0123456789/ABCDEFGHIJ 0123456789.klmnopqrst_0123456789";
  // The tail is VARLO_HOME with only ASCII letters and digits kept, cut to its last 48. An empty
  // VARLO_HOME acts as unset. A tail that filters to nothing still adds "-" before ".sock". An
  // unset, empty or non-UTF-8 USERNAME falls back to the login name.
  const NamingCase cases[] = {
      {"no VARLO_HOME", nullopt, "dev", "varlo-dev.sock", nullopt},
      {"empty VARLO_HOME counts as absent", "", "dev", "varlo-dev.sock", nullopt},
      {"letters and digits kept", R"(C:\Users\dev\varlo test 2)", "dev", "varlo-dev-CUsersdevvarlotest2.sock",
       R"(C:\Users\dev\varlo test 2)"},
      {"only the last 48 kept", sixty, "dev", "varlo-dev-" + alphanumeric_only(sixty).substr(12) + ".sock", sixty},
      {"punctuation only: empty tail", "/ - ./,", "dev", "varlo-dev-.sock", "/ - ./,"},
      {"non-ASCII letters dropped",
       "D:\\Donn\xc3\xa9"
       "es\\\xc3\xa9t\xc3\xa9",
       "dev", "varlo-dev-DDonnest.sock",
       "D:\\Donn\xc3\xa9"
       "es\\\xc3\xa9t\xc3\xa9"},
      {"bytes that are not UTF-8 dropped", "/x\xff\xfe/y", "dev", "varlo-dev-xy.sock", "/x\xff\xfe/y"},
      {"no USERNAME: the login name", nullopt, nullopt, "varlo-" + login() + ".sock", nullopt},
      {"USERNAME not UTF-8: the login name", nullopt, "d\xff", "varlo-" + login() + ".sock", nullopt},
      {"empty USERNAME: the login name", nullopt, "", "varlo-" + login() + ".sock", nullopt},
      {"empty USERNAME with a tail", "/h", "", "varlo-" + login() + "-h.sock", "/h"},
      {"USERNAME unchanged", nullopt, "Dev Box", "varlo-Dev Box.sock", nullopt},
  };
  for (const auto& c : cases) {
    env_.set("VARLO_HOME", c.varlo_home);
    env_.set("USERNAME", c.username);
    EXPECT_EQ(socket_name(), c.socket_name) << c.what;
    EXPECT_EQ(home_dir(), c.home ? std::filesystem::path(*c.home) : local_data()) << c.what;
  }
}

// socket_user takes USERNAME and the login name as arguments, so its fallback order is tested
// without touching the environment.
TEST(SocketUser, UsernameWhenUsableElseTheLoginNameElseUser) {
  struct Case {
    const char* what;
    const char* username;
    std::optional<std::string> login;
    std::string user;
  };
  const Case cases[] = {
      {"USERNAME set", "dev", "root", "dev"},
      {"USERNAME kept as it is", "Dev Box", "root", "Dev Box"},
      {"USERNAME unset", nullptr, "root", "root"},
      {"USERNAME empty", "", "root", "root"},
      {"USERNAME not UTF-8", "d\xff", "root", "root"},
      {"no login name", nullptr, nullopt, "user"},
      {"empty login name", "", "", "user"},
      {"USERNAME without a login name", "dev", nullopt, "dev"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(socket_user(c.username, c.login), c.user) << c.what;
}

TEST(SocketUser, TheLoginNameIsThePasswordDatabasesNameOfOurUser) {
  auto name = login_name();
  ASSERT_TRUE(name);
  EXPECT_FALSE(name->empty());
  // getpwnam's result is dereferenced unchecked, so this requires the test user to be in the
  // password database. Matching the effective uid shows the name belongs to this process.
  EXPECT_EQ(::getpwnam(name->c_str())->pw_uid, ::geteuid());
}

TEST_F(EndpointTest, TailIsExactly48Characters) {
  // This gives 63 alphanumerics. The last 48 are 45 'a's and "XYZ", which shows that truncation
  // keeps the end, not the start.
  env_.set("VARLO_HOME", std::string(60, 'a') + "XYZ");
  auto name = socket_name();
  EXPECT_EQ(name, "varlo-dev-" + std::string(45, 'a') + "XYZ.sock");
}

TEST_F(EndpointTest, AlphanumericOnlyKeepsAsciiLettersAndDigitsInOrder) {
  // The two-byte UTF-8 sequences are dropped whole, not transliterated, leaving only "t".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"a-b_c 9", "abc9"}, {"\xc3\xa9t\xc3\xa9", "t"}, {"AZaz09", "AZaz09"}, {"!@#$%^&*()", ""}};
  for (const auto& [in, out] : cases)
    EXPECT_EQ(alphanumeric_only(in), out) << in;
}

TEST_F(EndpointTest, LocalDataFolderFallsBackInOrder) {
  struct Case {
    const char* what;
    OptText xdg_data_home, home, tmpdir;
    std::filesystem::path expected;
  };
  // The order is: an absolute XDG_DATA_HOME, then HOME/.local/share, then TMPDIR, then /tmp. An
  // empty HOME counts as absent.
  const Case cases[] = {
      {"XDG_DATA_HOME wins", "/data", "/h", "/t", "/data/varlo"},
      {"relative XDG_DATA_HOME ignored", "data", "/h", "/t", "/h/.local/share/varlo"},
      {"HOME", nullopt, "/h", "/t", "/h/.local/share/varlo"},
      {"no home: TMPDIR", nullopt, nullopt, "/t", "/t/varlo"},
      {"no TMPDIR: /tmp", nullopt, "", nullopt, "/tmp/varlo"},
  };
  for (const auto& c : cases) {
    env_.set("XDG_DATA_HOME", c.xdg_data_home);
    env_.set("HOME", c.home);
    env_.set("TMPDIR", c.tmpdir);
    EXPECT_EQ(local_data_path("varlo"), c.expected) << c.what;
  }
}

TEST_F(EndpointTest, SocketLivesInTheRuntimeFolderElseInTheHomeFolder) {
  env_.set("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(local_socket_name("varlo-dev.sock"), std::filesystem::path("/run/user/1000/varlo-dev.sock"));
  env_.set("XDG_RUNTIME_DIR", "");
  EXPECT_EQ(local_socket_name("varlo-dev.sock"), local_data() / "varlo-dev.sock");
  env_.set("XDG_RUNTIME_DIR", "run/user/1000");
  EXPECT_EQ(local_socket_name("varlo-dev.sock"), local_data() / "varlo-dev.sock") << "a relative folder is ignored";
  env_.set("VARLO_HOME", "/srv/varlo");
  // With VARLO_HOME "/srv/varlo", both the folder and the tail ("srvvarlo") come from it.
  EXPECT_EQ(local_socket_name(socket_name()), std::filesystem::path("/srv/varlo/varlo-dev-srvvarlo.sock"));
}

TEST_F(EndpointTest, UnusableSocketPathsAreErrorsNotCrashes) {
  // An embedded NUL cannot go into a socket path, so it is reported as an error code.
  EXPECT_EQ(local_socket_name(std::string_view("a\0b", 3)).error(), std::make_error_code(std::errc::invalid_argument));
  // 121 bytes of folder plus the name exceed the limit.
  env_.set("XDG_RUNTIME_DIR", "/" + std::string(120, 'r'));
  EXPECT_EQ(local_socket_name("varlo-dev.sock").error(), std::make_error_code(std::errc::filename_too_long));
  // The longest path that still fits: 107 bytes and the terminating NUL.
  env_.set("XDG_RUNTIME_DIR", "/" + std::string(107 - 1 - 1 - 14, 'r'));
  EXPECT_TRUE(local_socket_name("varlo-dev.sock").has_value());
}

}  // namespace
}  // namespace varlo_rpc
