#pragma once
// Fixture of the layer check: one include against each rule of this layer; every line must be
// refused (each makes a test of its own). Never compiled.
#include "infrastructure/database/repositories/user_repository.hpp"
#include "domain/repositories/repository_provider.hpp"
#include "domain/repositories/transaction_repository.hpp"
#include "server/metrics_recorder.hpp"
#include "apps/server_main.hpp"
#include "desktop/bridge.hpp"
#include "infrastructure/crypto/password.hpp"
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <crypt.h>
