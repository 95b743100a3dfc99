#pragma once

#include "core/context/asset_table.hpp"

namespace varlo::core::testing {

// The fixture page of tests/fixtures/page, embedded by the same build step as the product's page.
AssetTable fixture_assets();

}  // namespace varlo::core::testing
