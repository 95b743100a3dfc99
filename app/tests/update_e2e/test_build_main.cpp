// The test build of the app for the update's end-to-end test: the real program, except that it trusts the
// committed test key, reads the manifest's address from VARLO_TEST_UPDATE_ENDPOINT (plain http allowed on the
// loopback address) and reports the version it was compiled with (VARLO_TEST_VERSION). The shipped program has none
// of this.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/context/embedded_assets.hpp"
#include "core/startup/run.hpp"
#include "qt/qt_app_builder.hpp"
#include "test_key.hpp"

namespace {

constexpr std::string_view VERSION = VARLO_TEST_VERSION;

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  varlo::core::startup::StartupSteps steps;
  steps.build_context = [] {
    auto context = varlo::core::build_app_context(varlo::core::embedded_assets());
    context.config.identity.version = VERSION;
    return context;
  };
  steps.updater_environment = [](const varlo::core::AppContext& context) {
    auto settings = varlo::core::updater::settings_from(context.config);
    const char* endpoint = std::getenv("VARLO_TEST_UPDATE_ENDPOINT");
    settings.endpoint = endpoint ? endpoint : "";
    settings.pubkey = std::string(varlo::testing::TEST_PUBLIC_KEY);
    settings.loopback_http = true;
    return varlo::core::updater::running_environment(std::move(settings));
  };
  steps.create_builder = [&argc, argv](const varlo::core::AppContext& context) {
    return std::make_unique<varlo::qt::QtAppBuilder>(argc, argv, context);
  };
  return varlo::core::startup::run(std::move(arguments), std::move(steps));
}
