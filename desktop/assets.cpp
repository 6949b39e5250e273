/*
 * Answers the page's requests from Brotli-compressed files held in the executable.
 * `answer_asset_request` turns the URI into a relative path, tries file names derived from it in
 * order, decompresses the first that exists and chooses a content type from its bytes or the
 * requested name. The table is only read, and each answer gets a freshly decompressed body.
 */
#include "desktop/assets.hpp"

#include "shared/logging/log.hpp"
#include "shared/text/utf8.hpp"

#include <brotli/decode.h>

#include <array>
#include <cctype>

namespace velkora::desktop {

namespace {

const log::Logger kLog("desktop");

// Invalid UTF-8 becomes U+FFFD, one per maximal ill-formed byte, as lossy decoders do.
std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        // A length of 0 marks an ill-formed byte: one replacement is written and the scan moves on
        // by one, so valid text after it is kept.
        if (const auto n = shared::text::utf8_sequence_length(s, i)) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in one pass: "%41" becomes 4 * 16 + 1 = 65, the letter A, while "%2541" becomes "%41"
// and is not decoded again. Incomplete or non-hex escapes stay as written.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    // UTF-8 is checked only after all escapes are decoded, because one character can be spread
    // over several of them.
    return utf8_lossy(out);
}

std::string_view sniff(std::string_view body) {
    struct Magic {
        std::string_view bytes;
        std::string_view type;
    };
    static constexpr std::array<Magic, 7> kMagic{{
        {"\x89PNG\r\n\x1a\n", "image/png"},
        {"\xFF\xD8\xFF", "image/jpeg"},
        {"GIF8", "image/gif"},
        {"%PDF-", "application/pdf"},
        {std::string_view("\0asm", 4), "application/wasm"},
        {"wOF2", "font/woff2"},
        {"wOFF", "font/woff"},
    }};
    for (const auto& m : kMagic)
        if (body.starts_with(m.bytes)) return m.type;
    // Markup: skip leading white space, then a document type or an html element, any case.
    std::size_t i = body.find_first_not_of(" \t\r\n");
    if (i == std::string_view::npos) return {};
    auto starts_ci = [&](std::string_view word) {
        if (body.size() - i < word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k)
            if (std::tolower(static_cast<unsigned char>(body[i + k])) != word[k]) return false;
        return true;
    };
    if (starts_ci("<!doctype html") || starts_ci("<html")) return "text/html";
    return {};
}

// The name is matched in lower case only. A dot before the last slash belongs to a directory, so
// "/v1.2/page" has no extension.
std::string_view by_extension(std::string_view path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    const auto ext = path.substr(dot + 1);
    if (ext == "html") return "text/html";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css") return "text/css";
    if (ext == "json") return "application/json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "ico") return "image/x-icon";
    if (ext == "txt") return "text/plain";
    return {};
}

}  // namespace

std::optional<std::string> AssetTable::get(std::string_view path) const {
    for (const auto& file : files_) {
        if (file.path() != path) continue;
        std::string out;
        auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
        if (!state) return std::nullopt;
        std::size_t available_in = file.size;
        const std::uint8_t* next_in = file.data;
        BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
        std::array<std::uint8_t, 64 * 1024> chunk{};
        // The whole input is offered at once, so a request for more input means truncated data and
        // ends the loop as a failure. Each round appends only the bytes written: 100000 bytes of
        // output arrive as 65536 and then 34464.
        while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            std::size_t available_out = chunk.size();
            std::uint8_t* next_out = chunk.data();
            result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
            out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        }
        BrotliDecoderDestroyInstance(state);
        if (result != BROTLI_DECODER_RESULT_SUCCESS) {
            kLog.error("Embedded asset {} does not decompress", path);
            return std::nullopt;
        }
        return out;
    }
    return std::nullopt;
}

bool AssetTable::contains(std::string_view path) const {
    for (const auto& file : files_)
        if (file.path() == path) return true;
    return false;
}

// Cuts the query before decoding, so an escaped question mark stays in the name. After the origin,
// "/settings/?tab=1" becomes "/settings/", then "/settings", then "settings". A URI outside the
// origin, or a bare origin, gives "index.html".
std::string request_path(std::string_view uri) {
    if (const auto cut = uri.find_first_of("?#"); cut != std::string_view::npos) uri = uri.substr(0, cut);
    std::string_view path;
    const std::string prefix = std::string(kAppOrigin);
    if (uri.starts_with(prefix) && (uri.size() == prefix.size() || uri[prefix.size()] == '/'))
        path = uri.substr(prefix.size());
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    if (decoded.starts_with('/')) decoded.erase(0, 1);
    if (decoded.empty()) decoded = "index.html";
    return decoded;
}

AssetResponse answer_asset_request(const AssetTable& table, std::string_view uri) {
    const std::string path = request_path(uri);
    const std::array<std::string, 4> candidates{"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                                "/index.html"};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!table.contains(candidates[i])) continue;
        if (i > 0) kLog.debug("Asset {} not found; using {}", path, candidates[i]);
        auto body = table.get(candidates[i]);
        // A file that exists but does not decompress ends the search with the error answer; later
        // candidates are not tried in its place.
        if (!body) break;
        AssetResponse response;
        response.content_type = content_type_for(path, *body);
        response.body = std::move(*body);
        response.resolved_path = candidates[i];
        return response;
    }
    kLog.error("asset not found: {}", path);
    return AssetResponse{.status = 500, .content_type = "text/plain", .body = "asset not found: " + path};
}

// The body outranks the name, except for SVG, which goes by name alone. JPEG bytes under
// "logo.png" give image/jpeg. When a missing "/settings" falls back to an HTML page, the markup
// decides, since the requested path has no extension.
std::string content_type_for(std::string_view path, std::string_view body) {
    std::string_view type;
    if (!path.ends_with(".svg")) type = sniff(body);
    if (type.empty() || type == "text/plain") {
        if (const auto ext = by_extension(path); !ext.empty()) type = ext;
    }
    if (type.empty()) type = "application/octet-stream";
    return std::string(type);
}

}  // namespace velkora::desktop
