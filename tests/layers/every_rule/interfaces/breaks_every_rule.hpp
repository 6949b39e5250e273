#pragma once
// Fixture of the layer check: one include against each rule of this layer; every line must be
// refused (each makes a test of its own). Never compiled.
#include "infrastructure/database/repositories/user_repository.hpp"
#include "domain/repositories/repository_provider.hpp"
#include "server/metrics_recorder.hpp"
#include "apps/server_main.hpp"
#include "desktop/bridge.hpp"
#include "infrastructure/crypto/password.hpp"
#include "domain/analytics/repository.hpp"
#include "domain/billing/repository.hpp"
#include "domain/charge_point/repository.hpp"
#include "domain/charging_profile/repository.hpp"
#include "domain/id_tag/catalog.hpp"
#include "domain/id_tag/repository.hpp"
#include "domain/reservation/repository.hpp"
#include "domain/transaction/repository.hpp"
#include "domain/user/account_repository.hpp"
#include "domain/user/repository.hpp"
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <crypt.h>
