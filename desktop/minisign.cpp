/*
 * Checks a signature file against a public key and a message, all held in memory. Both inputs are
 * first normalised to plain text, split into non-empty lines, and decoded into fixed-size binary
 * records. Two signatures must then hold: one over the message or its digest, and one over the
 * first signature plus the trusted comment. The first failed check ends the call with its own
 * error text.
 */
#include "desktop/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cstring>
#include <vector>

namespace velkora::desktop {

namespace {

// The views point into `text`, so its buffer must outlive them. Blank lines are dropped, so
// indexes count non-empty lines: "a\r\n\r\nb" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A file's text as given, or decoded from Base64 when it is one line of Base64.
std::string file_text(std::string_view given) {
    if (given.find("untrusted comment:") != std::string_view::npos) return std::string(given);
    std::string compact;
    for (char c : given)
        if (c != '\n' && c != '\r' && c != ' ') compact += c;
    if (auto decoded = decode_base64(compact)) return *decoded;
    return std::string(given);
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    // Four characters carry at most three bytes, and the extra 3 covers the rounding: 8 characters
    // get 9 bytes of room for at most 6.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t size = 0;
    const char* end = nullptr;
    // With an end pointer given, sodium stops at the first foreign character and still reports
    // success, so `end` must be compared with the end of the text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &size, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(size);
    return out;
}

config::Outcome<void> verify_minisign(std::string_view public_key, std::string_view signature,
                                      std::string_view message) {
    // A repeated call returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) return std::unexpected(std::string("signature check unavailable"));

    const auto key_text = file_text(public_key);
    const auto key_lines = lines_of(key_text);
    std::optional<std::string> key;
    for (auto line : key_lines)
        if (!line.starts_with("untrusted comment:")) key = decode_base64(line);
    // 2 algorithm bytes, 8 key id bytes and a 32-byte key: 42 in all. The size is checked first,
    // so the fixed offsets below stay in bounds.
    if (!key || key->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || key->substr(0, 2) != "Ed")
        return std::unexpected(std::string("invalid update public key"));

    const auto sig_text = file_text(signature);
    const auto sig_lines = lines_of(sig_text);
    if (sig_lines.size() < 4 || !sig_lines[0].starts_with("untrusted comment:") ||
        !sig_lines[2].starts_with("trusted comment: "))
        return std::unexpected(std::string("malformed signature"));
    const auto sig = decode_base64(sig_lines[1]);
    const auto global = decode_base64(sig_lines[3]);
    // The signature record is 2 + 8 + 64 = 74 bytes; the global signature is a bare 64.
    if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
        return std::unexpected(std::string("malformed signature"));

    const std::string algorithm = sig->substr(0, 2);
    if (algorithm != "ED" && algorithm != "Ed") return std::unexpected(std::string("unsupported signature algorithm"));
    if (std::memcmp(sig->data() + 2, key->data() + 2, 8) != 0)
        return std::unexpected(std::string("the signature was made with another key"));

    const auto* pk = reinterpret_cast<const unsigned char*>(key->data() + 10);
    const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);
    bool valid = false;
    if (algorithm == "ED") {
        // The prehashed form signs the 64-byte BLAKE2b digest, not the message.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(message.data()),
                           message.size(), nullptr, 0);
        valid = crypto_sign_verify_detached(sig_bytes, digest.data(), digest.size(), pk) == 0;
    } else {
        valid = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(message.data()),
                                            message.size(), pk) == 0;
    }
    if (!valid) return std::unexpected(std::string("signature verification failed"));

    // The trusted comment is signed together with the signature itself.
    const auto comment = sig_lines[2].substr(std::string_view("trusted comment: ").size());
    // Built from a pointer range, so zero bytes inside the signature are kept.
    std::string signed_comment(sig_bytes, sig_bytes + crypto_sign_BYTES);
    signed_comment.append(comment);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), pk) != 0)
        return std::unexpected(std::string("trusted comment verification failed"));
    return {};
}

}  // namespace velkora::desktop
