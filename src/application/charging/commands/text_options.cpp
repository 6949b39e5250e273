/*
 * Tests caller text against two fixed vocabularies; the first check ignores letter case, the
 * second does not.
 */
#include "application/charging/commands/command_types.hpp"
#include "application/charging/commands/exchange.hpp"

#include <array>

namespace velkora::app {

bool is_local_list_status(std::string_view text) {
    static constexpr std::array<std::string_view, 8> kWords{
        "accepted", "blocked", "expired", "invalid", "concurrenttx", "concurrent_tx", "noallowedcredit",
        "no_allowed_credit"};
    // Only the input is lowered, so entries of kWords must be lower case: "ConcurrentTx" becomes
    // "concurrenttx" and matches.
    const auto lower = commands::ascii_lower(text);
    for (auto word : kWords) {
        if (lower == word) return true;
    }
    return false;
}

bool is_profile_purpose(std::string_view text) {
    static constexpr std::array<std::string_view, 5> kNames{"TxProfile", "TxDefaultProfile", "ChargePointMaxProfile",
                                                            "ChargingStationMaxProfile",
                                                            "ChargingStationExternalConstraints"};
    // Compared exactly: "TxProfile" passes, "txprofile" does not.
    for (auto name : kNames) {
        if (text == name) return true;
    }
    return false;
}

}  // namespace velkora::app
