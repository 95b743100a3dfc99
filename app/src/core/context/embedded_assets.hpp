#pragma once

#include "core/context/asset_table.hpp"

namespace varlo::core {

// The page built into this executable (library varlo_assets, generated from the built page folder).
AssetTable embedded_assets();

}  // namespace varlo::core
