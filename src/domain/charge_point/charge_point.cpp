#include "domain/charge_point/charge_point.hpp"

#include "shared/text/unicode_space.hpp"

#include <algorithm>

namespace velkora::domain {

ChargePointStatus charge_point_status_from(std::string_view text) {
    // ASCII lower-casing decides exactly as full Unicode lower-casing would here: the only
    // non-ASCII characters whose lower case is ASCII are U+212A KELVIN SIGN ("k", in none of
    // the names) and U+0130 (lower case "i" plus a combining dot, so never a plain "i").
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    if (lower == "online") return ChargePointStatus::Online;
    if (lower == "offline") return ChargePointStatus::Offline;
    if (lower == "unavailable") return ChargePointStatus::Unavailable;
    return ChargePointStatus::Unknown;
}

std::optional<std::string_view> charge_point_id_fault(std::string_view id) {
    for (std::size_t i = 0; i < id.size(); ++i) {
        const auto c = static_cast<unsigned char>(id[i]);
        const bool c1 = c == 0xC2 && i + 1 < id.size() && static_cast<unsigned char>(id[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(id[i + 1]) < 0xA0;
        if (c < 0x20 || c == 0x7F || c1 || c == '/') return "id must not contain control characters or '/'";
    }
    if (id == "." || id == "..") return "id must not be '.' or '..'";
    if (shared::text::leading_space(id) != 0 || shared::text::trailing_space(id) != 0)
        return "id must not begin or end with white space";
    return std::nullopt;
}

Connector Connector::create(std::int32_t connector_id) {
    Connector c;
    c.connector_id = connector_id;
    return c;
}

ChargePoint ChargePoint::create(std::string id) {
    ChargePoint cp;
    cp.id = std::move(id);
    cp.registered_at = shared::utc_now();
    return cp;
}

Connector* ChargePoint::find_connector(std::int32_t connector_id) {
    auto it = std::ranges::find(connectors, connector_id, &Connector::connector_id);
    return it == connectors.end() ? nullptr : &*it;
}

const Connector* ChargePoint::find_connector(std::int32_t connector_id) const {
    return const_cast<ChargePoint*>(this)->find_connector(connector_id);
}

bool ChargePoint::add_connector(std::int32_t connector_id) {
    if (find_connector(connector_id)) return false;
    connectors.push_back(Connector::create(connector_id));
    std::ranges::stable_sort(connectors, {}, &Connector::connector_id);
    return true;
}

void ChargePoint::update_connector_status(std::int32_t connector_id, ConnectorStatus status) {
    if (auto* c = find_connector(connector_id)) {
        c->status = status;
        return;
    }
    auto& added = connectors.emplace_back(Connector::create(connector_id));
    added.status = status;
}

}  // namespace velkora::domain
