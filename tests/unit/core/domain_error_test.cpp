/*
 * Fixes the texts, the classification and the equality of DomainError, the error that Result
 * carries. An error has a display text for people and a debug text that names its kind, and the
 * first test compares both through fmt as well. The later tests show that decisions rest on the
 * kind and the storage fault and not on the wording, and that a refusal differs from an ordinary
 * error of the same kind.
 */
#include "shared/errors/result.hpp"

#include <gtest/gtest.h>

using velkora::shared::DomainError;

TEST(DomainError, DisplayTextsPerVariant) {
    struct Case {
        DomainError error;
        const char* display;
        const char* debug;
    };
    const Case cases[] = {
        {DomainError::not_found("Transaction", "id", "42"), "Not found: Transaction with id=42",
         R"(NotFound { entity: "Transaction", field: "id", value: "42" })"},
        {DomainError::validation("bad"), "Validation: bad", R"(Validation("bad"))"},
        {DomainError::validation(""), "Validation: ", R"(Validation(""))"},
        {DomainError::conflict("user admin"), "Already exists: user admin", R"(Conflict("user admin"))"},
        {DomainError::unauthorized("no token"), "Unauthorized: no token", R"(Unauthorized("no token"))"},
        {DomainError::forbidden("viewer"), "Forbidden: viewer", R"(Forbidden("viewer"))"},
        {DomainError::charge_point_offline("CP001"), "Charge point CP001 is not connected",
         R"(ChargePointOffline("CP001"))"},
        {DomainError::command_timeout("Reset"), "Command timeout for Reset", R"(CommandTimeout("Reset"))"},
        {DomainError::storage("disk I/O error"), "Validation: Database error: disk I/O error",
         R"(Storage("Database error: disk I/O error"))"},
        {DomainError::station_command("Response timeout"), "Response timeout", R"(StationCommand("Response timeout"))"},
        {DomainError::internal("Failed to hash password: x"), "Failed to hash password: x",
         R"(Internal("Failed to hash password: x"))"},
        {DomainError::unavailable("busy"), "busy", R"(Unavailable("busy"))"},
        {DomainError::refusal(DomainError::Kind::Validation, "expiry_date must be in the future"),
         "expiry_date must be in the future", R"(Validation("expiry_date must be in the future"))"},
        {DomainError::validation("say \"hi\"\\\n\x01"), "Validation: say \"hi\"\\\n\x01",
         R"(Validation("say \"hi\"\\\n\u{1}"))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(fmt::format("{}", c.error), c.display);
        EXPECT_EQ(fmt::format("{:?}", c.error), c.debug);
    }
}

TEST(DomainError, AccessorsAndStorageRecognition) {
    auto nf = DomainError::not_found("ChargePoint", "id", "CP9");
    EXPECT_EQ(nf.kind(), DomainError::Kind::NotFound);
    EXPECT_EQ(nf.entity(), "ChargePoint");
    EXPECT_EQ(nf.field(), "id");
    EXPECT_EQ(nf.value(), "CP9");

    using Fault = DomainError::StorageFault;
    // transient is the narrower mark: of the storage errors here, just the busy one has it. A
    // duplicate, or a fault given without a reason, does not.
    struct Case {
        DomainError error;
        bool storage;
        bool transient;
    };
    // The kind says it, never the text.
    const Case cases[] = {
        {DomainError::storage("locked", Fault::busy), true, true},
        {DomainError::storage("UNIQUE constraint failed", Fault::duplicate), true, false},
        {DomainError::storage("disk I/O error"), true, false},
        {DomainError::validation("Database error: locked"), false, false},
        {DomainError::conflict("Database error: locked"), false, false},
        {DomainError::not_found("Transaction", "id", "1"), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.is_storage_error(), c.storage) << c.error.debug();
        EXPECT_EQ(c.error.is_transient(), c.transient) << c.error.debug();
    }
    // The prefix is added when the error is made, so it belongs to the message itself and not just
    // to the display.
    EXPECT_EQ(DomainError::storage("x").message(), "Database error: x");
    // The fault takes part in equality: with the same kind and text, a busy error still differs
    // from one without that mark.
    EXPECT_NE(DomainError::storage("x", Fault::busy), DomainError::storage("x"));
}

TEST(DomainError, ResultCarriesValueOrError) {
    velkora::shared::Result<int> ok = 7;
    velkora::shared::Result<int> bad = velkora::shared::fail(DomainError::forbidden("x"));
    EXPECT_EQ(*ok, 7);
    // Must end the test if a value is present, since reading error() is valid only when there is
    // none.
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), DomainError::forbidden("x"));
    // The same text under another kind is another error.
    EXPECT_NE(bad.error(), DomainError::unauthorized("x"));
}

// A rule's refusal keeps its kind (and so its status) but is shown in the rule's own words; an
// error of the same kind and text made the ordinary way is a different error.
TEST(DomainError, RefusalsShowTheRuleTextUnderTheirKind) {
    using Kind = DomainError::Kind;
    // `ordinary` is the nearest error made with the usual factory, to be compared with the
    // refusal.
    struct Case {
        Kind kind;
        const char* text;
        DomainError ordinary;
    };
    const Case cases[] = {
        {Kind::Conflict, "Cannot remove the last active administrator",
         DomainError::conflict("Cannot remove the last active administrator")},
        {Kind::Validation, "price_per_kwh must be >= 0", DomainError::validation("price_per_kwh must be >= 0")},
        {Kind::NotFound, "Charge point 'CP-9' not found", DomainError::not_found("ChargePoint", "id", "CP-9")},
    };
    for (const auto& c : cases) {
        const auto refusal = DomainError::refusal(c.kind, c.text);
        EXPECT_EQ(refusal.kind(), c.kind) << c.text;
        EXPECT_TRUE(refusal.is_refusal()) << c.text;
        EXPECT_FALSE(c.ordinary.is_refusal()) << c.text;
        EXPECT_EQ(refusal.display(), c.text);
        EXPECT_EQ(fmt::format("{}", refusal), c.text);
        EXPECT_NE(refusal, c.ordinary) << c.text;
        // The usual factories add a label or build their own sentence: here "Validation:
        // price_per_kwh must be >= 0" stands against the bare rule text.
        EXPECT_NE(c.ordinary.display(), c.text);
    }
}
