#include "interfaces/ws/negotiator.hpp"

#include "shared/logging/log.hpp"

#include <algorithm>
#include <array>

namespace velkora::ws {
namespace {

const log::Logger kLog("ws");

// UTF-8 encodings of the White_Space characters beyond ASCII.
constexpr std::array<std::string_view, 18> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t leading_space(std::string_view s) {
    if (s.empty()) return 0;
    if (ascii_space(s.front())) return 1;
    for (auto w : kWideSpaces)
        if (s.starts_with(w)) return w.size();
    return s.starts_with(kIdeographicSpace) ? kIdeographicSpace.size() : 0;
}

std::size_t trailing_space(std::string_view s) {
    if (s.empty()) return 0;
    if (ascii_space(s.back())) return 1;
    for (auto w : kWideSpaces)
        if (s.ends_with(w)) return w.size();
    return s.ends_with(kIdeographicSpace) ? kIdeographicSpace.size() : 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    while (auto n = leading_space(text)) text.remove_prefix(n);
    while (auto n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

std::optional<OcppVersion> ProtocolNegotiator::negotiate(std::string_view offered) const {
    std::vector<std::string_view> entries;
    for (std::size_t start = 0;;) {
        auto comma = offered.find(',', start);
        entries.push_back(trim_unicode_space(offered.substr(start, comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    for (auto version : versions_) {
        if (std::ranges::find(entries, domain::subprotocol(version)) != entries.end()) return version;
    }
    return std::nullopt;
}

void ProtocolAdapters::register_factory(OcppVersion version, domain::MessageHandlerMaker make_handler) {
    kLog.with(log::Level::info, "Registered protocol adapter", {{"version", domain::display_name(version)}});
    makers_[version] = std::move(make_handler);
}

ProtocolNegotiator ProtocolAdapters::build_negotiator() const {
    std::vector<OcppVersion> versions;
    for (const auto& [version, maker] : makers_) versions.push_back(version);
    std::ranges::sort(versions, std::greater<>{});
    return ProtocolNegotiator(std::move(versions));
}

std::shared_ptr<domain::OcppMessageHandler> ProtocolAdapters::create_adapter(OcppVersion version,
                                                                             const std::string& charge_point_id) const {
    auto it = makers_.find(version);
    if (it == makers_.end() || !it->second) return nullptr;
    return it->second(charge_point_id);
}

}  // namespace velkora::ws
