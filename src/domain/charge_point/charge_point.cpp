#include "domain/charge_point/charge_point.hpp"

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
