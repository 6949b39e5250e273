#pragma once
// Fixture of the layer check: one include against each rule of this layer; every line must be
// refused (each makes a test of its own). Never compiled.
#include "infrastructure/database/repositories/user_repository.hpp"
#include "domain/repositories/repository_provider.hpp"
#include "server/metrics_recorder.hpp"
#include "apps/server_main.hpp"
#include "desktop/bridge.hpp"
#include "infrastructure/crypto/password.hpp"
#include "domain/repositories/analytics_repository.hpp"
#include "domain/repositories/billing_repository.hpp"
#include "domain/repositories/charge_point_repository.hpp"
#include "domain/repositories/charging_profile_repository.hpp"
#include "domain/repositories/id_tag_catalog.hpp"
#include "domain/repositories/id_tag_repository.hpp"
#include "domain/repositories/reservation_repository.hpp"
#include "domain/repositories/transaction_repository.hpp"
#include "domain/repositories/account_repository.hpp"
#include "domain/repositories/user_repository.hpp"
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <crypt.h>
