/*
 * Turns the registered handler makers into a list of versions in descending order, picks from it
 * by what a station offers, and makes the handler for the version picked. The server's order
 * decides, not the station's. A negotiator is a snapshot: versions registered after it was built
 * are not in it.
 */
#include "interfaces/ws/negotiator.hpp"

#include "shared/logging/log.hpp"
#include "shared/text/unicode_space.hpp"

#include <algorithm>

namespace velkora::ws {
namespace {

const log::Logger kLog("ws");

}  // namespace

std::optional<OcppVersion> ProtocolNegotiator::negotiate(std::string_view offered) const {
    std::vector<std::string_view> entries;
    for (std::size_t start = 0;;) {
        auto comma = offered.find(',', start);
        // For the last entry comma is npos, and the huge count that results is cut by substr to
        // what remains.
        entries.push_back(shared::text::trim_unicode_space(offered.substr(start, comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    for (auto version : versions_) {
        if (std::ranges::find(entries, domain::subprotocol(version)) != entries.end()) return version;
    }
    return std::nullopt;
}

void ProtocolAdapters::register_factory(OcppVersion version, app::MessageHandlerMaker make_handler) {
    kLog.with(log::Level::info, "Registered protocol adapter", {{"version", domain::display_name(version)}});
    // A second registration for the same version replaces the first.
    makers_[version] = std::move(make_handler);
}

ProtocolNegotiator ProtocolAdapters::build_negotiator() const {
    std::vector<OcppVersion> versions;
    for (const auto& [version, maker] : makers_) versions.push_back(version);
    std::ranges::sort(versions, std::greater<>{});
    return ProtocolNegotiator(std::move(versions));
}

std::shared_ptr<app::OcppMessageHandler> ProtocolAdapters::create_adapter(OcppVersion version,
                                                                             const std::string& charge_point_id) const {
    auto it = makers_.find(version);
    if (it == makers_.end() || !it->second) return nullptr;
    return it->second(charge_point_id);
}

}  // namespace velkora::ws
