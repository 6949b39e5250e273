#pragma once
// Fixture of the layer check: one include against each rule of this layer; every line must be
// refused (each makes a test of its own). Never compiled.
#include "interfaces/ws/ocpp_server.hpp"
#include "server/station_directory.hpp"
#include "apps/server_main.hpp"
#include "desktop/app_context.hpp"
