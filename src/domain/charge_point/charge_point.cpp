#include "domain/charge_point/charge_point.hpp"

#include "shared/text/unicode_space.hpp"
#include "shared/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace velkora::domain {

namespace {

// Unicode general category Cf (15.0), with the unassigned U+2065 inside its range: zero-width and
// direction marks, overrides and isolates, BOM, soft hyphen, tags. None of them shows, so an id
// holding one looks like another.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 20> kFormatCharacters{{
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
}};

bool is_format_character(std::uint32_t cp) {
    return std::ranges::any_of(kFormatCharacters, [cp](const auto& r) { return cp >= r.first && cp <= r.second; });
}

// The code point of the well-formed sequence of `n` bytes at `pos`.
std::uint32_t code_point(std::string_view s, std::size_t pos, std::size_t n) {
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[pos + i])); };
    switch (n) {
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        case 4: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        default: return b(0);
    }
}

}  // namespace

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
    for (std::size_t i = 0; i < id.size();) {
        const std::size_t n = shared::text::utf8_sequence_length(id, i);
        if (n > 1 && is_format_character(code_point(id, i, n)))
            return "id must not contain format characters (zero-width, direction or other invisible marks)";
        i += n == 0 ? 1 : n;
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
