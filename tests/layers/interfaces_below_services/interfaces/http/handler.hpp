#pragma once
// Fixture of the layer check: a REST handler that hashes a password and reads repositories
// itself (through the provider, an entity's repository interface or an implementation); all
// are refused, the token check is not. Never compiled.
#include "domain/repositories/repository_provider.hpp"
#include "domain/repositories/transaction_repository.hpp"
#include "domain/transaction/transaction.hpp"
#include "infrastructure/crypto/jwt.hpp"
#include "infrastructure/crypto/password.hpp"
#include "infrastructure/database/repositories/user_repository.hpp"
