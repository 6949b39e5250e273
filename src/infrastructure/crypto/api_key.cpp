/*
 * Makes new API keys together with the record kept about them. generate_api_key puts the fixed
 * prefix and the slug of the name before a random part, then hashes the finished text with
 * hash_api_key. Hashing a presented key the same way gives the value to compare with the stored
 * one.
 */
#include "infrastructure/crypto/api_key.hpp"

#include "infrastructure/crypto/random.hpp"

#include <openssl/sha.h>

namespace velkora::infra::crypto {
namespace {

constexpr std::size_t kRandomBytes = 16;
constexpr std::size_t kSlugMax = 24;
constexpr std::size_t kDisplayChars = 8;

// Length in bytes of the UTF-8 sequence starting with `lead`; invalid leads count as one byte.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

void trim_dashes(std::string& s) {
    while (!s.empty() && s.back() == '-') s.pop_back();
    std::size_t lead = 0;
    while (lead < s.size() && s[lead] == '-') ++lead;
    s.erase(0, lead);
}

}  // namespace

// " Café #2" becomes "-caf-2" in the loop and "caf-2" after trimming.
std::string api_key_slug(std::string_view name) {
    std::string slug;
    for (std::size_t i = 0; i < name.size();) {
        auto c = static_cast<unsigned char>(name[i]);
        // Stepping over the whole sequence makes a multi-byte character one dash instead of one
        // per byte. A length that runs past the end of the name just ends the loop.
        std::size_t len = utf8_length(c);
        char mapped = '-';
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) mapped = static_cast<char>(c);
        else if (c >= 'A' && c <= 'Z') mapped = static_cast<char>(c - 'A' + 'a');
        // One "-" per character, and runs collapse anyway.
        if (!(mapped == '-' && !slug.empty() && slug.back() == '-')) slug += mapped;
        i += len;
    }
    trim_dashes(slug);
    // The cut can fall right after a dash, so the end is trimmed once more. The slug is plain
    // ASCII by now, so no character is split.
    if (slug.size() > kSlugMax) {
        slug.resize(kSlugMax);
        while (!slug.empty() && slug.back() == '-') slug.pop_back();
    }
    return slug;
}

std::string hash_api_key(std::string_view key) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    return to_hex(digest, sizeof digest);
}

GeneratedApiKey generate_api_key(std::string_view name, std::optional<std::string> user_id,
                                 std::vector<std::string> scopes) {
    auto bytes = random_bytes(kRandomBytes);
    std::string random = to_hex(bytes.data(), bytes.size());
    std::string slug = api_key_slug(name);

    std::string head(kApiKeyPrefix);
    // A name without ASCII letters or digits adds no slug and no separator.
    if (!slug.empty()) head += slug + "_";

    GeneratedApiKey out;
    out.key = head + random;
    out.info.id = new_uuid_v4();
    out.info.name = std::string(name);
    // Shows 8 of the 32 random characters, enough to tell keys apart in a list.
    out.info.prefix = head + random.substr(0, kDisplayChars) + "...";
    out.info.key_hash = hash_api_key(out.key);
    out.info.scopes = std::move(scopes);
    out.info.user_id = std::move(user_id);
    out.info.created_at = std::chrono::system_clock::now();
    out.info.is_active = true;
    return out;
}

}  // namespace velkora::infra::crypto
