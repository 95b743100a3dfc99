#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include "command_fixture.hpp"
#include "core/log.hpp"
#include "support/log_capture.hpp"

namespace varlo::core::testing {
namespace {

using varlo_test::Reply;

// Stands for an API key the person pastes into the page.
constexpr std::string_view MARKER = "sk-MARKER-0f1e2d3c4b5a";

std::string with_marker(std::string_view payload) {
  std::string out(payload);
  for (auto at = out.find("KEY"); at != std::string::npos; at = out.find("KEY", at))
    out.replace(at, 3, MARKER);
  return out;
}

class ApiKeyTest : public CommandTest {
 protected:
  // Invokes each of the three commands that carry a key and answers what the page got.
  std::vector<std::string> carry_the_key() {
    std::vector<std::string> answers;
    for (auto [command, payload] : {std::pair{"key_verify", R"({"token":"KEY"})"},
                                    std::pair{"key_add", R"({"request":{"name":"work","token":"KEY"}})"},
                                    std::pair{"key_replace", R"({"request":["work","KEY"]})"}}) {
      auto answered = invoke(command, with_marker(payload));
      answers.push_back(answered.answer ? answered.answer->json : "no answer");
    }
    return answers;
  }

  // Every log line of the app and of the client, at every level, while the test runs.
  LogCapture logs{LogCapture::Scope::everything};
};

TEST_F(ApiKeyTest, TheKeyGoesToTheDaemonOnlyWhateverTheOutcome) {
  std::vector<std::string> answers;
  auto keep = [&](std::vector<std::string> more) { answers.insert(answers.end(), more.begin(), more.end()); };

  // Not connected.
  keep(carry_the_key());

  // Unreadable arguments.
  for (auto [command, payload] : {
           std::pair{"key_verify", R"({"token":{"KEY":1}})"},
           std::pair{"key_verify", R"({"token":["KEY"]})"},
           std::pair{"key_verify", R"({"token":"KEY)"},
           std::pair{"key_add", R"({"request":"KEY"})"},
           std::pair{"key_add", R"({"request":["KEY"]})"},
           std::pair{"key_add", R"({"request":{"name":5,"token":"KEY"}})"},
           std::pair{"key_add", R"({"request":{"name":"KEY","token":5}})"},
           std::pair{"key_replace", R"({"request":{"token":"KEY"}})"},
           std::pair{"key_replace", R"({"request":["work","KEY","more"]})"},
           std::pair{"skill_install", R"({"target":"KEY"})"},
           std::pair{"skill_install", R"({"target":{"KEY":null}})"},
       }) {
    auto answered = invoke(command, with_marker(payload));
    ASSERT_TRUE(answered.answer) << command;
    EXPECT_FALSE(answered.answer->ok) << command;
    EXPECT_TRUE(answered.answer->json.starts_with("\"invalid args `")) << answered.answer->json;
    answers.push_back(answered.answer->json);
  }

  connect();
  // The daemon accepts the key.
  fake_daemon.script("varlo_key_verify",
                     Reply::result(R"({"account_id":"a","account_name":"A","zones":[],"present":[],"missing":[]})"));
  const char* api_key = R"({"name":"work","added_at":"2026-01-02T03:04:05Z","accounts":[],"health":"connected",)"
                        R"("missing":[]})";
  fake_daemon.script("varlo_key_add", Reply::result(api_key));
  fake_daemon.script("varlo_key_replace", Reply::result(api_key));
  keep(carry_the_key());
  // The daemon refuses it, with and without its own error.
  for (const char* method : {"varlo_key_verify", "varlo_key_add", "varlo_key_replace"})
    fake_daemon.script(method, Reply::error(-32000, "refused", R"({"code":"token_revoked","message":"Key revoked"})"));
  keep(carry_the_key());
  for (const char* method : {"varlo_key_verify", "varlo_key_add", "varlo_key_replace"})
    fake_daemon.script(method, Reply::error(-32603, "internal failure"));
  keep(carry_the_key());
  // The daemon answers something unreadable.
  for (const char* method : {"varlo_key_verify", "varlo_key_add", "varlo_key_replace"})
    fake_daemon.script(method, Reply::result(R"({"name":1})"));
  keep(carry_the_key());

  // The capture sees every logger that could have written.
  log::daemon()->trace("probe of the daemon target");
  spdlog::get(std::string(varlo_rpc::CLIENT_LOGGER))->trace("probe of the client");
  EXPECT_NE(logs.text().find("probe of the daemon target"), std::string::npos);
  EXPECT_NE(logs.text().find("probe of the client"), std::string::npos);

  ASSERT_EQ(answers.size(), 3u + 11u + 12u);
  for (const auto& answer : answers)
    EXPECT_EQ(answer.find(MARKER), std::string::npos) << answer;
  EXPECT_EQ(logs.text().find(MARKER), std::string::npos) << logs.text();
  for (const auto& entry : fake.trace.entries())
    EXPECT_EQ(entry.find(MARKER), std::string::npos) << entry;
  EXPECT_EQ(varlo_rpc::json::to_json(daemon->connection()).value().find(MARKER), std::string::npos);

  // Where it did go: the parameters of the twelve requests that carried it, and nowhere else in them.
  std::size_t carried = 0;
  for (const auto& request : fake_daemon.requests()) {
    if (request.text.find(MARKER) == std::string::npos) continue;
    ++carried;
    ASSERT_TRUE(request.params) << request.method;
    EXPECT_NE(request.params->find(MARKER), std::string::npos) << request.method;
    EXPECT_TRUE(request.method == "varlo_key_verify" || request.method == "varlo_key_add" ||
                request.method == "varlo_key_replace")
        << request.method;
  }
  EXPECT_EQ(carried, 12u);
}

}  // namespace
}  // namespace varlo::core::testing
