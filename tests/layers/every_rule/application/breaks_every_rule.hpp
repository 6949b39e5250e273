#pragma once
// Fixture of the layer check: one include against each rule of this layer; every line must be
// refused (each makes a test of its own). Never compiled.
#include "infrastructure/database/connection.hpp"
#include "interfaces/http/common/http_message.hpp"
#include "server/rest_services.hpp"
#include "apps/server_main.hpp"
#include "desktop/commands.hpp"
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
