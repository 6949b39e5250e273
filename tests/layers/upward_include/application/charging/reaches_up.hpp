#pragma once
// Fixture of the layer check: an application header that includes storage. Never compiled.
#include "infrastructure/database/connection.hpp"
