/*
 * Tests JSON reading and writing for ClientInfo and CloudflareAccountRef. Reads accept objects in
 * any member order, positional arrays and tagged unit variants, and failures must produce exact
 * messages. Writes produce a compact canonical form with a null name left out.
 */
#include "varlo_rpc/types/client.hpp"

#include <gtest/gtest.h>

namespace varlo_rpc {
namespace {

// An absent name is omitted, not written as null.
TEST(ClientInfo, DesktopHeaderValue) { EXPECT_EQ(*json::to_json(ClientInfo{ClientKind::Desktop, {}}), R"({"kind":"desktop"})"); }

struct RoundTrip {
  std::string input;
  std::string output;  // written back, or the read failure's message
};

TEST(ClientInfo, ReadAndWriteBack) {
  const RoundTrip cases[] = {
      {R"({"kind":"daemon"})", R"({"kind":"daemon"})"},
      {R"({"name":"x","kind":"cli"})", R"({"kind":"cli","name":"x"})"},
      {R"({"kind":"cli","name":null})", R"({"kind":"cli"})"},
      {R"({"kind":{"desktop":null}})", R"({"kind":"desktop"})"},
      {R"(["cli"])", R"({"kind":"cli"})"},
      {R"({"name":"n\"\\\n"})", "missing field `kind`"},
      {R"({"kind":"Desktop"})", "unknown variant `Desktop`, expected one of `desktop`, `cli`, `daemon`"},
      {"[]", "invalid length 0, expected struct ClientInfo with 2 elements"},
      {R"({"kind":{"desktop":{}}})", "invalid type: map, expected unit"},
  };
  for (const auto& c : cases) {
    auto v = json::from_json<ClientInfo>(c.input);
    // A successful read is written back and compared; a failed read is compared by its message.
    EXPECT_EQ(v ? *json::to_json(*v) : v.error().message(), c.output) << c.input;
  }
}

// The buffered-content path accepts {} where a unit is expected, while the text path above rejects
// the same input.
TEST(ClientInfo, BufferedKindAcceptsEmptyObjectAsUnit) {
  auto c = json::parse_content(R"({"kind":{"desktop":{}}})");
  ASSERT_TRUE(c);
  EXPECT_EQ(json::from_content<ClientInfo>(*c), (ClientInfo{ClientKind::Desktop, {}}));
}

TEST(ClientInfo, LabelIsEscapedSoTheHeaderHoldsNoLineBreak) {
  // The quote, backslash and newline are escaped, while the non-ASCII bytes are written unchanged.
  auto text = *json::to_json(ClientInfo{ClientKind::Cli, "a\"b\\c\nd\xC3\xA9"});
  EXPECT_EQ(text, "{\"kind\":\"cli\",\"name\":\"a\\\"b\\\\c\\nd\xC3\xA9\"}");
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(CloudflareAccountRef, ObjectAndArrayReadTheSame) {
  CloudflareAccountRef want{"id1", "Acme"};
  EXPECT_EQ(json::from_json<CloudflareAccountRef>(R"({"name":"Acme","id":"id1"})"), want);
  EXPECT_EQ(json::from_json<CloudflareAccountRef>(R"(["id1","Acme"])"), want);
  // Both members are required in object form as well as array form.
  EXPECT_EQ(json::from_json<CloudflareAccountRef>(R"({"id":"id1"})").error().message(), "missing field `name`");
  EXPECT_EQ(json::from_json<CloudflareAccountRef>(R"(["id1"])").error().message(),
            "invalid length 1, expected struct CloudflareAccountRef with 2 elements");
}

}  // namespace
}  // namespace varlo_rpc
