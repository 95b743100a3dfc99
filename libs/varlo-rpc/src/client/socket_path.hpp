#pragma once

#include <string>
#include <system_error>

namespace varlo_rpc::detail {

// Why `path` cannot name a socket, if it cannot: it holds a NUL (a leading NUL would name an abstract socket that
// anyone can bind), or it does not fit a socket address with its terminating NUL.
std::error_code check_socket_path(const std::string& path);

}  // namespace varlo_rpc::detail
