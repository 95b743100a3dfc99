/*
 * Starts the app: it records hops when asked, then hands the program's arguments to the startup
 * run with two steps, one building the app context from the embedded assets and one creating the
 * Qt builder.
 */
#include <memory>
#include <string>
#include <vector>

#include "core/context/embedded_assets.hpp"
#include "core/startup/run.hpp"
#include "qt/qt_app_builder.hpp"
#include "varlo_rpc/hop_stamps.hpp"

int main(int argc, char** argv) {
  varlo_rpc::hops::record_hops_if_asked("app");
  std::vector<std::string> arguments(argv, argv + argc);
  varlo::core::startup::StartupSteps steps;
  steps.build_context = [] { return varlo::core::build_app_context(varlo::core::embedded_assets()); };
  // argc is captured by reference, so the builder is given main's own argc rather than a copy.
  steps.create_builder = [&argc, argv](const varlo::core::AppContext& context) {
    return std::make_unique<varlo::qt::QtAppBuilder>(argc, argv, context);
  };
  return varlo::core::startup::run(std::move(arguments), std::move(steps));
}
