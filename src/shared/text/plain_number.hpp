#pragma once
#include <string>

namespace velkora::shared {

// Shortest digits that read back to the value, never with an exponent: 10, 12.5.
std::string plain_number(double value);

}  // namespace velkora::shared
