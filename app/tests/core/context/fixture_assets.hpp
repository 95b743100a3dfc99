#pragma once

#include "core/context/asset_table.hpp"

namespace varlo::test {

// The fixture page of tests/fixtures/page, embedded by the same build step as the product's page.
core::AssetTable fixture_assets();

}  // namespace varlo::test
