#pragma once
// Fixture of the layer check: a REST handler that hashes a password and reads a repository
// itself; both includes are refused, the token check is not. Never compiled.
#include "infrastructure/crypto/jwt.hpp"
#include "infrastructure/crypto/password.hpp"
#include "infrastructure/database/repositories/user_repository.hpp"
