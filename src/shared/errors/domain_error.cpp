#include "shared/errors/domain_error.hpp"

#include <ostream>

namespace velkora::shared {
namespace {

// Quoted with quotation marks, backslashes and control characters escaped.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (char ch : text) {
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
DomainError DomainError::storage(std::string_view description, StorageFault fault) {
    std::string text(kDatabaseErrorPrefix);
    text += description;
    return {Kind::Storage, std::move(text), {}, {}, fault};
}

std::string DomainError::display() const {
    if (refusal_) return text_;
    switch (kind_) {
        case Kind::NotFound: return fmt::format("Not found: {} with {}={}", entity_, field_, text_);
        case Kind::Validation: return "Validation: " + text_;
        case Kind::Conflict: return "Already exists: " + text_;
        case Kind::Unauthorized: return "Unauthorized: " + text_;
        case Kind::Forbidden: return "Forbidden: " + text_;
        case Kind::ChargePointOffline: return fmt::format("Charge point {} is not connected", text_);
        case Kind::CommandTimeout: return "Command timeout for " + text_;
        case Kind::Storage: return "Validation: " + text_;
    }
    return text_;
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
    using K = DomainError::Kind;
    switch (kind) {
        case K::NotFound: return "NotFound";
        case K::Validation: return "Validation";
        case K::Conflict: return "Conflict";
        case K::Unauthorized: return "Unauthorized";
        case K::Forbidden: return "Forbidden";
        case K::ChargePointOffline: return "ChargePointOffline";
        case K::CommandTimeout: return "CommandTimeout";
        case K::Storage: return "Storage";
    }
    return "Unknown";
}

void PrintTo(const DomainError& error, std::ostream* os) { *os << error.debug(); }

}  // namespace velkora::shared
