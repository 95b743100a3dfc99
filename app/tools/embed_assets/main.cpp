// Build step: embeds the built page into the executable as a generated asset table.
// Usage: varlo_embed_assets <page folder> <output .cpp> <namespace::function>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "page_embedding.hpp"
#include "varlo_config/app_config.hpp"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "varlo_embed_assets: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: varlo_embed_assets <page folder> <output .cpp> <namespace::function>");
  const std::filesystem::path output = argv[2];

  auto files = varlo::tools::read_page(argv[1]);
  if (!files) return fail(files.error());
  auto source = varlo::tools::generate_asset_source(
      std::move(*files), varlo::config::app_config().security.content_security_policy, argv[3]);
  if (!source) return fail(source.error());

  // Written beside the target and renamed, so an interrupted build never leaves a half-written table behind.
  const std::filesystem::path partial = output.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << *source;
    if (!out.flush()) return fail("cannot write " + partial.string());
  }
  std::error_code error;
  std::filesystem::rename(partial, output, error);
  if (error) return fail("cannot write " + output.string() + ": " + error.message());
  return 0;
}
