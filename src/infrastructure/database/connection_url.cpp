/*
 * Checks database URLs, hides the password in them for display, and turns SQLite URLs into an
 * SqliteTarget. Each public function first normalizes the text, and validation and masking work on
 * the pieces split_url returns. parse_sqlite_url uses that split only as a check: it then reads
 * the text again in SQLite's own layout, where everything between the scheme and '?' is the file
 * path, even what the split called a host. The functions keep no state, and failures of the parse
 * come back as connection errors.
 */
#include "infrastructure/database/connection_url.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace velkora::infra::db {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The pieces of "scheme:[//[userinfo@]host[:port]]rest", split as a WHATWG parser splits a URL
// of a non-special scheme. Only the split: validity is checked separately.
struct UrlParts {
    std::string scheme;
    bool has_authority = false;
    // Absent and empty differ here: "//@h" has an empty userinfo, "//h" has none. The same holds
    // for the port.
    std::optional<std::string> userinfo;
    std::string host;
    std::optional<std::string> port;
    std::string rest;  // path, query and fragment
};

// Trims control characters and spaces at both ends and drops tabs and line breaks anywhere, as
// WHATWG parsers do before splitting. Spaces inside the text stay.
std::string normalized(std::string_view url) {
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!url.empty() && is_c0_or_space(url.front())) url.remove_prefix(1);
    while (!url.empty() && is_c0_or_space(url.back())) url.remove_suffix(1);
    std::string out;
    out.reserve(url.size());
    for (char c : url)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

std::optional<UrlParts> split_url(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return std::nullopt;
    for (char c : text.substr(0, colon))
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;

    UrlParts parts;
    parts.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    // Without "//" there is no authority, so "sqlite::memory:" keeps ":memory:" whole as its rest.
    if (!rest.starts_with("//")) {
        parts.rest = std::string(rest);
        return parts;
    }
    rest.remove_prefix(2);
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    parts.rest = end == std::string_view::npos ? std::string() : std::string(rest.substr(end));
    parts.has_authority = true;

    std::string_view host_port = authority;
    // The last '@' ends the userinfo, so a password containing '@' stays inside it: "u:p@q@h"
    // gives "u:p@q" and host "h".
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        parts.userinfo = std::string(authority.substr(0, at));
        host_port = authority.substr(at + 1);
    }
    std::size_t port_colon = std::string_view::npos;
    // An IPv6 address contains colons itself, so the port colon is searched only after ']'.
    // Without a closing bracket no port is split off, and valid_host then refuses the host.
    if (host_port.starts_with('[')) {
        std::size_t close = host_port.find(']');
        port_colon = close == std::string_view::npos ? std::string_view::npos : host_port.find(':', close);
    } else {
        port_colon = host_port.find(':');
    }
    parts.host = std::string(host_port.substr(0, port_colon));
    if (port_colon != std::string_view::npos) parts.port = std::string(host_port.substr(port_colon + 1));
    return parts;
}

bool valid_host(const UrlParts& parts) {
    const std::string& host = parts.host;
    if (host.empty()) return !parts.userinfo && !parts.port;
    if (host.front() == '[') {
        if (host.size() < 2 || host.back() != ']') return false;
        std::string address = host.substr(1, host.size() - 2);
        in6_addr out{};
        return inet_pton(AF_INET6, address.c_str(), &out) == 1;
    }
    // The explicit length is needed because the list starts with a NUL, which would otherwise end
    // it at once.
    constexpr std::string_view kForbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
    return std::none_of(host.begin(), host.end(), [&](char c) { return kForbidden.find(c) != std::string_view::npos; });
}

// A missing port and an empty one ("host:") both pass; otherwise it must be decimal digits up to
// 65535.
bool valid_port(const std::optional<std::string>& port) {
    if (!port || port->empty()) return true;
    if (!std::all_of(port->begin(), port->end(), is_digit)) return false;
    unsigned long value = 0;
    for (char c : *port) {
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Tested after every digit, so a long run of digits is refused before the value can
        // overflow.
        if (value > 65535) return false;
    }
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns each "%XX" into one byte. An incomplete or non-hexadecimal escape such as "%2" or "%zz" is
// kept literally instead of being an error.
std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (plus_is_space && c == '+') ? ' ' : c;
    }
    return out;
}

// Decodes each sequence to its code point to check it: 0xC3 0xA9 gives 3, then (3 << 6) | 0x29 =
// 0xE9. Leads 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 exceed the
// Unicode range, so both are refused.
bool is_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto lead = static_cast<unsigned char>(s[i]);
        std::size_t extra;
        std::uint32_t cp;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, cp = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto cont = static_cast<unsigned char>(s[i + k]);
            if ((cont & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cont & 0x3F);
        }
        // Refuses code points written with more bytes than needed, then surrogates and values
        // above 0x10FFFF, none of which valid UTF-8 may contain.
        bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += extra + 1;
    }
    return true;
}

DbError config_error(std::string_view detail) { return DbError::connection(configuration_cause(detail)); }

}  // namespace

bool is_valid_url(std::string_view url) {
    auto parts = split_url(normalized(url));
    if (!parts) return false;
    // With no authority there is no host or port to check.
    if (!parts->has_authority) return true;
    return valid_host(*parts) && valid_port(parts->port);
}

std::string mask_database_url(std::string_view url) {
    std::string text = normalized(url);
    auto parts = split_url(text);
    // A URL that cannot be split, or that has no "user:password@" part, is returned as given,
    // without normalizing.
    if (!parts || !parts->userinfo) return std::string(url);
    std::size_t colon = parts->userinfo->find(':');
    if (colon == std::string::npos) return std::string(url);
    // The first colon ends the user name, so a password with further colons is replaced whole:
    // "u:a:b" keeps only "u:".
    std::string out = parts->scheme + "://" + parts->userinfo->substr(0, colon + 1);
    out += kPasswordMask;
    out += '@';
    out += parts->host;
    if (parts->port) out += ':' + *parts->port;
    out += parts->rest;
    return out;
}

DbResult<SqliteTarget> parse_sqlite_url(std::string_view url) {
    // Error texts that quote the whole URL use this masked form, since they may be logged.
    const std::string shown = mask_database_url(url);
    if (!is_valid_url(url))
        return std::unexpected(DbError::connection(fmt::format("The connection string '{}' cannot be parsed.", shown)));
    std::string text = normalized(url);
    // The comparison is case-sensitive, so "SQLITE:" is reported as having no driver. The colon
    // surely exists, as is_valid_url has passed.
    if (text.substr(0, text.find(':')) != "sqlite")
        return std::unexpected(
            DbError::connection(fmt::format("The connection string '{}' has no supporting driver.", shown)));

    std::string_view rest(text);
    rest.remove_prefix(rest.starts_with("sqlite://") ? 9 : 7);
    std::size_t question = rest.find('?');
    SqliteTarget target;
    // A '+' is an ordinary character in a file name; only in the query below does it mean a space.
    target.path = percent_decode(rest.substr(0, question), false);
    if (!is_utf8(target.path)) return std::unexpected(config_error("the database path is not valid UTF-8"));

    std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Skips the empty pieces that "&&" or a trailing '&' leaves.
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        std::string key = percent_decode(pair.substr(0, eq), true);
        // A key without '=' gets an empty value, which mode, cache and immutable refuse. When a
        // key is repeated, the last one wins.
        std::string value = eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
        auto bad_value = [&] {
            return std::unexpected(config_error(
                fmt::format("invalid value `{}` for query parameter `{}` while parsing connection URL", value, key)));
        };
        if (key == "mode") {
            if (value == "ro") target.mode = SqliteTarget::Mode::read_only;
            else if (value == "rw") target.mode = SqliteTarget::Mode::read_write;
            else if (value == "rwc") target.mode = SqliteTarget::Mode::read_write_create;
            else if (value == "memory") target.mode = SqliteTarget::Mode::memory;
            else return bad_value();
        } else if (key == "cache") {
            if (value == "shared") target.shared_cache = true;
            else if (value == "private") target.shared_cache = false;
            else return bad_value();
        } else if (key == "immutable") {
            if (value == "true" || value == "1") target.immutable = true;
            else if (value == "false" || value == "0") target.immutable = false;
            else return bad_value();
        } else if (key == "vfs") {
            target.vfs = value;
        } else {
            // Unknown keys are errors, so a misspelt option is not silently ignored.
            return std::unexpected(
                config_error(fmt::format("unknown query parameter `{}` while parsing connection URL", key)));
        }
    }
    // Checked after the query, because only mode=memory allows an empty path.
    if (target.path.empty() && target.mode != SqliteTarget::Mode::memory)
        return std::unexpected(config_error("the connection URL names no database file"));
    return target;
}

}  // namespace velkora::infra::db
