/*
 * Builds domain errors and turns them into text, either a sentence for answers or a structured
 * form for logs. The factories store a kind and its strings, and display() and debug() word them
 * later. Both reach one table through wording_of(), which takes the kind's number as the index, so
 * the order of the rows matters.
 */
#include "shared/errors/domain_error.hpp"

#include "shared/errors/kind_table.hpp"

#include <array>
#include <ostream>

namespace velkora::shared {
namespace {

using Kind = DomainError::Kind;

// The name and wording of each kind: {0} is the text, {1} and {2} a NotFound's entity and field.
struct Wording {
    Kind kind;
    std::string_view name;
    std::string_view text;
};
// With entity "Tariff", field "id" and value "7" the first row gives "Not found: Tariff with
// id=7". Rows may name fewer arguments, since fmt ignores the ones left over.
constexpr std::array kWording{
    Wording{Kind::NotFound, "NotFound", "Not found: {1} with {2}={0}"},
    Wording{Kind::Validation, "Validation", "Validation: {0}"},
    Wording{Kind::Conflict, "Conflict", "Already exists: {0}"},
    Wording{Kind::Unauthorized, "Unauthorized", "Unauthorized: {0}"},
    Wording{Kind::Forbidden, "Forbidden", "Forbidden: {0}"},
    Wording{Kind::ChargePointOffline, "ChargePointOffline", "Charge point {0} is not connected"},
    Wording{Kind::CommandTimeout, "CommandTimeout", "Command timeout for {0}"},
    Wording{Kind::Storage, "Storage", "Validation: {0}"},
    Wording{Kind::StationCommand, "StationCommand", "{0}"},
    Wording{Kind::Internal, "Internal", "{0}"},
    Wording{Kind::Unavailable, "Unavailable", "{0}"},
};

// wording_of() indexes without searching, so two swapped rows would show each other's texts; here
// they stop the build.
static_assert(lists_kinds_in_order(kWording), "kWording lists every kind once, in declaration order");

// Null for a number outside the table; a negative one becomes a huge size_t and fails the same
// test. display() then falls back to the bare text and kind_name() to "Unknown".
const Wording* wording_of(Kind kind) noexcept {
    const auto i = static_cast<std::size_t>(kind);
    return i < kWording.size() ? &kWording[i] : nullptr;
}

// Quoted with quotation marks, backslashes and control characters escaped.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (char ch : text) {
        // Where char is signed, a byte of 0x80 or more is negative and would pass the c < 0x20
        // test, so UTF-8 text would be escaped byte by byte.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

}  // namespace

DomainError DomainError::not_found(std::string entity, std::string field, std::string value) {
    return {Kind::NotFound, std::move(value), std::move(entity), std::move(field)};
}
DomainError DomainError::validation(std::string message) { return {Kind::Validation, std::move(message)}; }
DomainError DomainError::conflict(std::string message) { return {Kind::Conflict, std::move(message)}; }
// The kind still shows in kind() and debug(). Equality compares the flag too, so a refusal differs
// from a plain error of the same kind and text.
DomainError DomainError::refusal(Kind kind, std::string message) {
    DomainError error{kind, std::move(message)};
    error.refusal_ = true;
    return error;
}
DomainError DomainError::unauthorized(std::string message) { return {Kind::Unauthorized, std::move(message)}; }
DomainError DomainError::forbidden(std::string message) { return {Kind::Forbidden, std::move(message)}; }
DomainError DomainError::charge_point_offline(std::string charge_point_id) {
    return {Kind::ChargePointOffline, std::move(charge_point_id)};
}
DomainError DomainError::command_timeout(std::string what) { return {Kind::CommandTimeout, std::move(what)}; }
DomainError DomainError::station_command(std::string message) {
    return {Kind::StationCommand, std::move(message)};
}
DomainError DomainError::internal(std::string message) { return {Kind::Internal, std::move(message)}; }
DomainError DomainError::unavailable(std::string message) { return {Kind::Unavailable, std::move(message)}; }
DomainError DomainError::storage(std::string_view description, StorageFault fault) {
    // Callers pass the bare description; a prefix of their own would appear twice.
    std::string text(kDatabaseErrorPrefix);
    text += description;
    return {Kind::Storage, std::move(text), {}, {}, fault};
}

std::string DomainError::display() const {
    if (refusal_) return text_;
    const auto* wording = wording_of(kind_);
    if (!wording) return text_;
    // The pattern is picked at run time, hence fmt::runtime. Braces inside the stored text are
    // harmless, because it is an argument and not part of the pattern.
    return fmt::format(fmt::runtime(wording->text), text_, entity_, field_);
}

std::string DomainError::debug() const {
    std::string out(kind_name(kind_));
    if (kind_ == Kind::NotFound) {
        out += " { entity: ";
        append_quoted(out, entity_);
        out += ", field: ";
        append_quoted(out, field_);
        out += ", value: ";
        append_quoted(out, text_);
        out += " }";
    } else {
        out += '(';
        append_quoted(out, text_);
        out += ')';
    }
    return out;
}

std::string_view kind_name(DomainError::Kind kind) noexcept {
    const auto* wording = wording_of(kind);
    return wording ? wording->name : "Unknown";
}

void PrintTo(const DomainError& error, std::ostream* os) { *os << error.debug(); }

}  // namespace velkora::shared
