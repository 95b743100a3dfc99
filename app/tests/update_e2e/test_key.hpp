#pragma once

#include <string_view>

namespace varlo::testing {

// tests/fixtures/update/test.pub, as the configuration carries a key: what the test builds trust in place of the
// release key.
inline constexpr std::string_view TEST_PUBLIC_KEY =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOTRFQjBBOTVCMEY3OTM2NApSV1Jray9ld2xRcnJsTE8rNDl6U2JvMHJNcnV2b2"
    "xTaUg3Um5oNmdNaU1GTGdTYmIxakpSaFlORwo=";

}  // namespace varlo::testing
