#pragma once
// Fixture of the layer check: token and API-key checks stay with the REST layer, so these
// includes pass. Never compiled.
#include "application/identity/user_service.hpp"
#include "infrastructure/crypto/api_key.hpp"
#include "infrastructure/crypto/jwt.hpp"
