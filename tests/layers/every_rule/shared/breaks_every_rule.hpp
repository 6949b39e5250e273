#pragma once
// Fixture of the layer check: one include against each rule of this layer; every line must be
// refused (each makes a test of its own). Never compiled.
#include "domain/transaction/transaction.hpp"
#include "application/events/event_bus.hpp"
#include "infrastructure/crypto/random.hpp"
#include "interfaces/http/common/http_message.hpp"
#include "server/server_handle.hpp"
#include "config/app_config.hpp"
#include "apps/server_main.hpp"
#include "desktop/server.hpp"
