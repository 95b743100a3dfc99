// The tests' stand-in for the desktop's handlers: installed under the names `xdg-open`, `xdg-email` and as $BROWSER
// in a folder put first on PATH, it opens nothing and writes down what it was given.
//
// Each run appends one JSON line to $VARLO_DESKTOP_RECORD: {"program":<the name it ran under>,"args":[…],
// "null_streams":[…],"inherited_fds":[…]}, and exits 0.
#include <filesystem>
#include <string>

#include "process_record.hpp"
#include "varlo_rpc/json/writer.hpp"

int main(int argc, char** argv) {
  std::string line = R"({"program":)";
  varlo_rpc::json::write_string(line, std::filesystem::path(argc > 0 ? argv[0] : "").filename().string());
  line += "," + varlo_test::run_members(argc, argv) + "}";
  varlo_test::append_record("VARLO_DESKTOP_RECORD", line);
  return 0;
}
