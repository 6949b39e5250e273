#pragma once
// The one error type that services and repositories return to the interfaces. REST answers take
// their status from the kind (http::status_for); log lines and response bodies show display(),
// worded by kind in one table.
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
        Storage,         // the database failed: the server's fault, never the caller's
        StationCommand,  // a call to a station failed (the text is its full wording)
        Internal,        // the server failed a step of its own (the text names the step)
        Unavailable,     // busy for now: the same request later can succeed (the text says why)
    };

    // What kind of storage failure it was, as far as a caller can act on it.
    enum class StorageFault {
        busy,       // another connection held the database (BUSY/LOCKED): trying again can succeed
        duplicate,  // a unique or primary key refused the row
        other,
    };

    // The message of every storage failure starts with this text.
    static constexpr std::string_view kDatabaseErrorPrefix = "Database error: ";

    static DomainError not_found(std::string entity, std::string field, std::string value);
    static DomainError validation(std::string message);
    static DomainError conflict(std::string message);
    // A refusal by one of the system's rules (the last administrator, a negative price, a
    // connector that is charging): shown and answered with the rule's own words, no kind prefix.
    static DomainError refusal(Kind kind, std::string message);
    static DomainError unauthorized(std::string message);
    static DomainError forbidden(std::string message);
    static DomainError charge_point_offline(std::string charge_point_id);
    static DomainError command_timeout(std::string what);
    // Storage("Database error: " + description).
    static DomainError storage(std::string_view description, StorageFault fault = StorageFault::other);
    // Shown as the text alone: "Charge point not connected: CP1", "Response timeout" ...
    static DomainError station_command(std::string message);
    // Shown as the text alone: "Failed to hash password: ...".
    static DomainError internal(std::string message);
    // Shown as the text alone: "Command queue full for charge point CP1: 16 commands waiting".
    static DomainError unavailable(std::string message);

    Kind kind() const noexcept { return kind_; }
    bool is(Kind k) const noexcept { return kind_ == k; }

    // The variant's text: the message, charge point id or timed-out command; for NotFound the
    // searched value.
    const std::string& message() const noexcept { return text_; }
    // NotFound only (empty for other kinds).
    const std::string& entity() const noexcept { return entity_; }
    const std::string& field() const noexcept { return field_; }
    const std::string& value() const noexcept { return text_; }

    // Made by refusal().
    bool is_refusal() const noexcept { return refusal_; }
    bool is_storage_error() const noexcept { return kind_ == Kind::Storage; }
    // Storage only (other for the rest).
    StorageFault storage_fault() const noexcept { return fault_; }
    // A failure that the same request may not meet again: a busy database.
    bool is_transient() const noexcept { return kind_ == Kind::Storage && fault_ == StorageFault::busy; }

    // The kind's wording (the table in domain_error.cpp): "Not found: Transaction with id=42",
    // "Validation: ...", "Already exists: ..." ...; a storage failure shows "Validation: Database
    // error: ...", the text its answers have always carried.
    std::string display() const;
    // Structured form for logs: NotFound { entity: "Transaction", field: "id", value: "42" },
    // Validation("text"), Storage("Database error: text").
    std::string debug() const;

    bool operator==(const DomainError&) const = default;

private:
    DomainError(Kind kind, std::string text, std::string entity = {}, std::string field = {},
                StorageFault fault = StorageFault::other)
        : kind_(kind), fault_(fault), text_(std::move(text)), entity_(std::move(entity)), field_(std::move(field)) {}

    Kind kind_;
    StorageFault fault_;
    bool refusal_ = false;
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
