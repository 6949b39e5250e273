#include "interfaces/ws/station_auth.hpp"

#include "interfaces/ws/negotiator.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"

#include <algorithm>
#include <array>

namespace velkora::ws {
namespace {

const log::Logger kLog("ws");

constexpr std::string_view kBasicRequired =
    "Basic Auth required: send Authorization header with base64(charge_point_id:password)";

constexpr std::array<signed char, 256> make_base64_table() {
    std::array<signed char, 256> t{};
    t.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return t;
}
constexpr auto kBase64 = make_base64_table();

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t cp;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
        else return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        const bool overlong = (n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

std::optional<std::string> decode_base64_strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        if (last) {
            if (text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            auto c = static_cast<unsigned char>(text[i + k]);
            if (k >= 4 - pad) {
                v <<= 6;
                continue;
            }
            auto d = kBase64[c];
            if (d < 0) return std::nullopt;  // also rejects '=' in the middle
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        // Canonical form: the bits that padding leaves unused must be zero.
        if ((pad == 1 && (v & 0xFF)) || (pad == 2 && (v & 0xFFFF))) return std::nullopt;
        out.push_back(static_cast<char>(v >> 16));
        if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(v & 0xFF));
    }
    return out;
}

std::optional<BasicCredentials> decode_basic_auth(std::string_view header_value) {
    if (header_value.size() < 6 || !header_value.starts_with("Basic ")) return std::nullopt;
    auto decoded = decode_base64_strict(trim_unicode_space(header_value.substr(6)));
    if (!decoded || !valid_utf8(*decoded)) return std::nullopt;
    auto colon = decoded->find(':');
    if (colon == std::string::npos) return std::nullopt;
    return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

boost::asio::awaitable<std::expected<void, std::string>> authenticate_charge_point(
    std::string_view charge_point_id, const std::optional<std::string>& authorization,
    const config::WsAuthConfig& settings, StationDirectory* stations, shared::BlockingPool& blocking) {
    std::string mode = settings.mode;
    std::ranges::transform(mode, mode.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

    if (mode != "basic") {
        if (!settings.reject_unknown_charge_points) co_return std::expected<void, std::string>{};
        if (!stations) co_return std::unexpected(fmt::format("Charge point '{}' not registered in database", charge_point_id));
        auto found = co_await stations->find(charge_point_id);
        if (!found) co_return std::unexpected(fmt::format("Database error: {}", found.error()));
        if (!*found) co_return std::unexpected(fmt::format("Charge point '{}' not registered in database", charge_point_id));
        kLog.info("[{}] Charge point found in database, connection allowed", charge_point_id);
        co_return std::expected<void, std::string>{};
    }

    auto credentials = authorization ? decode_basic_auth(*authorization) : std::nullopt;
    if (!credentials) co_return std::unexpected(std::string(kBasicRequired));
    if (credentials->username != charge_point_id)
        co_return std::unexpected(fmt::format("Basic Auth username '{}' does not match charge point ID '{}'",
                                              credentials->username, charge_point_id));
    if (!stations) co_return std::unexpected(fmt::format("Unknown charge point '{}'", charge_point_id));
    auto found = co_await stations->find(charge_point_id);
    if (!found) co_return std::unexpected(fmt::format("Database error during authentication: {}", found.error()));
    if (!*found) co_return std::unexpected(fmt::format("Unknown charge point '{}'", charge_point_id));
    if (!(*found)->password_hash)
        co_return std::unexpected(
            fmt::format("Charge point '{}' has no password configured — set one via the API", charge_point_id));

    // Named, not a temporary inside the co_await: g++ 12 mishandles such temporaries' lifetimes.
    auto verify = [stations, password = std::move(credentials->password), hash = *(*found)->password_hash] {
        return stations->password_matches(password, hash);
    };
    const bool ok = co_await shared::run_blocking(blocking, std::move(verify));
    if (!ok) co_return std::unexpected(std::string("Invalid password"));
    kLog.info("[{}] Basic Auth verified successfully", charge_point_id);
    co_return std::expected<void, std::string>{};
}

}  // namespace velkora::ws
