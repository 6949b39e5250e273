#pragma once
// Fixture of the layer check: one include against each rule of this layer; every line must be
// refused (each makes a test of its own). Never compiled.
#include "application/charging/services/billing.hpp"
#include "infrastructure/database/connection.hpp"
#include "interfaces/ws/station_auth.hpp"
#include "server/component_settings.hpp"
#include "config/app_config.hpp"
#include "apps/server_main.hpp"
#include "desktop/shell.hpp"
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>
#include <gtk/gtk.h>
