#include "shared/ocpp/mask_secrets.hpp"

#include "shared/ocpp/frame.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <type_traits>
#include <variant>

namespace velkora::shared {
namespace {

using nlohmann::json;

std::string lower(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_secret_name(std::string_view name) {
    const auto l = lower(name);
    return l == "authorizationkey" || l.find("password") != std::string::npos;
}

bool names_secret(const json& obj, const char* member) {
    auto it = obj.find(member);
    return it != obj.end() && it->is_string() && is_secret_name(it->get_ref<const std::string&>());
}

void mask_value(json& obj, const char* member) {
    auto it = obj.find(member);
    if (it != obj.end() && !it->is_null()) *it = kMaskedSecret;
}

// Trees come from the frame codec, whose nesting limit bounds the recursion; the depth is
// counted all the same, and anything deeper is left as it is.
void walk(json& node, int depth = 0) {
    if (depth > OcppFrame::kMaxDepth) return;
    if (node.is_array()) {
        for (auto& item : node) walk(item, depth + 1);
        return;
    }
    if (!node.is_object()) return;

    // 1.6 configuration entries: {"key": "AuthorizationKey", "value": "..."}.
    if (names_secret(node, "key")) mask_value(node, "value");
    // 2.0.1 variables: {"variable": {"name": "BasicAuthPassword"}, "attributeValue": "..."}.
    if (auto var = node.find("variable"); var != node.end() && var->is_object() && names_secret(*var, "name")) {
        mask_value(node, "attributeValue");
        if (auto attrs = node.find("variableAttribute"); attrs != node.end() && attrs->is_array())
            for (auto& a : *attrs)
                if (a.is_object()) mask_value(a, "value");
    }
    for (auto& [key, value] : node.items()) {
        if (is_secret_name(key) && !value.is_structured()) {
            if (!value.is_null()) value = kMaskedSecret;
        } else {
            walk(value, depth + 1);
        }
    }
}

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The rest of a lower-case ASCII needle at `text[at]`, compared without case.
bool continues_with(std::string_view text, std::size_t at, std::string_view rest) {
    if (text.size() - at < rest.size()) return false;
    for (std::size_t k = 0; k < rest.size(); ++k)
        if (ascii_lower(text[at + k]) != rest[k]) return false;
    return true;
}

// "password" or "authorizationkey" in any case, found in one pass without copying the text:
// every frame logged is scanned, so only a first letter of either starts a comparison.
bool may_hold_secret(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Sets the ASCII case bit: 'P' and 'p' both become 'p' ('A', 'a' alike), no other byte does.
        const char c = static_cast<char>(text[i] | 0x20);
        if (c == 'p' && continues_with(text, i + 1, "assword")) return true;
        if (c == 'a' && continues_with(text, i + 1, "uthorizationkey")) return true;
    }
    return false;
}

std::atomic<std::size_t> g_frame_log_limit{2048};

std::string withheld(std::size_t size) { return fmt::format("<unparsable frame withheld, {} bytes>", size); }

}  // namespace

std::string cut_for_log(std::string text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    const std::size_t total = text.size();
    std::size_t n = max_bytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
    text += fmt::format("… ({} bytes)", total);
    return text;
}

std::string frame_for_log(std::string_view frame_text, std::size_t max_bytes) {
    return cut_for_log(mask_secrets(frame_text), max_bytes);
}

std::string frame_for_log(std::string_view frame_text) { return frame_for_log(frame_text, frame_log_limit()); }

std::string frame_for_log(const InboundFrame& frame) {
    if (!frame.parsed) return frame_for_log(frame.text);
    if (!may_hold_secret(frame.text)) return cut_for_log(std::string(frame.text), frame_log_limit());
    // A copy is masked and written again from its parts, as the text reads (keys in order, compact).
    auto copy = *frame.parsed;
    std::visit(
        [](auto& message) {
            using M = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<M, OcppFrame::CallError>) {
                walk(message.error_details, 1);
            } else {
                walk(message.payload, 1);
            }
        },
        copy.message());
    return cut_for_log(copy.serialize(), frame_log_limit());
}

bool frame_shown_as_is(std::string_view frame_text) {
    return frame_text.size() <= frame_log_limit() && !may_hold_secret(frame_text);
}

void set_frame_log_limit(std::size_t max_bytes) { g_frame_log_limit.store(max_bytes, std::memory_order_relaxed); }

std::size_t frame_log_limit() { return g_frame_log_limit.load(std::memory_order_relaxed); }

std::string mask_secrets(std::string_view frame_text) {
    if (!may_hold_secret(frame_text)) return std::string(frame_text);
    // Text the frame codec refuses as too deep is refused here the same way, before any parse.
    if (OcppFrame::nesting_error(frame_text)) return withheld(frame_text.size());
    auto parsed = json::parse(frame_text, nullptr, false);
    if (parsed.is_discarded()) return withheld(frame_text.size());
    walk(parsed);
    return parsed.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace velkora::shared
