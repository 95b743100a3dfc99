/*
 * Round-trips update and daemon records through the json library, comparing exact text when
 * writing and equality when reading. AvailableUpdate always writes "notes", as null when absent,
 * in the order version, notes, downloaded. A wrapper record must behave exactly like what it
 * carries, down to its error text on bad input.
 */
#include "core/update_records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/daemon/daemon.hpp"

namespace varlo::core {
namespace {

namespace json = varlo_rpc::json;

TEST(AvailableUpdateJson, NotesAreAlwaysWrittenAndNullWhenAbsent) {
  struct Case {
    updater::AvailableUpdate update;
    std::string_view json;
  };
  for (const auto& c : {
           Case{{"1.4.0", std::nullopt, false}, R"({"version":"1.4.0","notes":null,"downloaded":false})"},
           Case{{"1.4.0", "Faster start.", true}, R"({"version":"1.4.0","notes":"Faster start.","downloaded":true})"},
       }) {
    EXPECT_EQ(json::to_json(c.update).value(), c.json);
    EXPECT_EQ(json::from_json<updater::AvailableUpdate>(c.json).value(), c.update) << c.json;
  }
}

// A wrapper adds no object of its own: it reads and writes exactly what it carries.
TEST(WrapperRecords, ReadAndWriteExactlyTheWrappedRecord) {
  const updater::UpdateProgress progress{{varlo_rpc::DownloadProgress{10, 20}}};
  EXPECT_EQ(json::to_json(progress).value(), json::to_json(progress.value).value());
  EXPECT_EQ(json::from_json<updater::UpdateProgress>(R"({"downloaded":10,"total":20})").value(), progress);
  // A missing "total" reads back as nullopt, so the wrapped record's optional field stays optional
  // through the wrapper.
  EXPECT_EQ(json::from_value<updater::UpdateProgress>(json::parse_value(R"({"downloaded":10})").value())->value,
            (varlo_rpc::DownloadProgress{10, std::nullopt}));

  const daemon::DaemonEvent stopping{{varlo_rpc::Event{varlo_rpc::Event::DaemonStopping{}}}};
  EXPECT_EQ(json::to_json(stopping).value(), R"({"type":"daemon_stopping"})");
  EXPECT_EQ(json::from_json<daemon::DaemonEvent>(R"({"type":"daemon_stopping"})").value(), stopping);
  auto wrong = json::from_json<daemon::DaemonEvent>(R"({"type":"nope"})");
  ASSERT_FALSE(wrong);
  // Both error messages must match, so a parse error passes through the wrapper unchanged.
  EXPECT_EQ(wrong.error().message(), json::from_json<varlo_rpc::Event>(R"({"type":"nope"})").error().message());
}

}  // namespace
}  // namespace varlo::core
