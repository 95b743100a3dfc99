#pragma once

// Every record and enumeration of the daemon protocol, the push event and the error record.
#include "varlo_rpc/error.hpp"
#include "varlo_rpc/types/client.hpp"
#include "varlo_rpc/types/daemon_status.hpp"
#include "varlo_rpc/types/doctor.hpp"
#include "varlo_rpc/types/domains.hpp"
#include "varlo_rpc/types/download.hpp"
#include "varlo_rpc/types/event.hpp"
#include "varlo_rpc/types/keys.hpp"
#include "varlo_rpc/types/local_ca.hpp"
#include "varlo_rpc/types/logs.hpp"
#include "varlo_rpc/types/settings.hpp"
#include "varlo_rpc/types/site.hpp"
#include "varlo_rpc/types/site_requests.hpp"
#include "varlo_rpc/types/skills.hpp"
