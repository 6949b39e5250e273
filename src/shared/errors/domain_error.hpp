#pragma once
// The one error type that services and repositories return. Each REST endpoint maps the kind to
// an HTTP status; log lines and response bodies show display().
#include <fmt/format.h>

#include <iosfwd>
#include <string>
#include <string_view>

namespace velkora::shared {

class DomainError {
public:
    enum class Kind {
        NotFound,
        Validation,
        Conflict,
        Unauthorized,
        Forbidden,
        ChargePointOffline,
        CommandTimeout,
    };

    // Repositories prefix every database-layer failure with this text (a Validation error);
    // the billing retry treats exactly those errors as transient.
    static constexpr std::string_view kDatabaseErrorPrefix = "Database error: ";
    static constexpr std::string_view kDatabaseErrorMarker = "Database error:";

    static DomainError not_found(std::string entity, std::string field, std::string value);
    static DomainError validation(std::string message);
    static DomainError conflict(std::string message);
    static DomainError unauthorized(std::string message);
    static DomainError forbidden(std::string message);
    static DomainError charge_point_offline(std::string charge_point_id);
    static DomainError command_timeout(std::string what);
    // Validation("Database error: " + description).
    static DomainError database(std::string_view description);

    Kind kind() const noexcept { return kind_; }
    bool is(Kind k) const noexcept { return kind_ == k; }

    // The variant's text: the message, charge point id or timed-out command; for NotFound the
    // searched value.
    const std::string& message() const noexcept { return text_; }
    // NotFound only (empty for other kinds).
    const std::string& entity() const noexcept { return entity_; }
    const std::string& field() const noexcept { return field_; }
    const std::string& value() const noexcept { return text_; }

    // A Validation error whose message begins with "Database error:".
    bool is_database_error() const noexcept;

    // "Not found: Transaction with id=42", "Validation: ...", "Already exists: ..." ...
    std::string display() const;
    // Structured form for logs: NotFound { entity: "Transaction", field: "id", value: "42" },
    // Validation("text").
    std::string debug() const;

    bool operator==(const DomainError&) const = default;

private:
    DomainError(Kind kind, std::string text, std::string entity = {}, std::string field = {})
        : kind_(kind), text_(std::move(text)), entity_(std::move(entity)), field_(std::move(field)) {}

    Kind kind_;
    std::string text_;
    std::string entity_;
    std::string field_;
};

// The variant name ("NotFound", "Validation", ...).
std::string_view kind_name(DomainError::Kind kind) noexcept;

// gtest prints errors through this.
void PrintTo(const DomainError& error, std::ostream* os);

}  // namespace velkora::shared

template <>
struct fmt::formatter<velkora::shared::DomainError> : fmt::formatter<std::string_view> {
    // "{}" is the display text, "{:?}" the structured form.
    bool debug = false;
    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        if (it != ctx.end() && *it == '?') {
            debug = true;
            ++it;
        }
        return it;
    }
    template <typename Ctx>
    auto format(const velkora::shared::DomainError& e, Ctx& ctx) const {
        auto text = debug ? e.debug() : e.display();
        return fmt::format_to(ctx.out(), "{}", text);
    }
};
