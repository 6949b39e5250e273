/*
 * Checks how id tags are judged, registered, changed, listed and removed. Most tests insert rows
 * by raw SQL through tag(), which can store states the typed operations would not write, and then
 * compare an operation's answer with the row it leaves behind. GetAuthStatus and CheckSessionTag
 * also record use, so calling them changes last_used_at for accepted tags. A missing tag is
 * generally a plain answer, nullopt or false, while a row that cannot be read is a storage error.
 */
#include "repo_fixture.hpp"

#include "domain/storage/id_tags.hpp"

namespace velkora::infra::db::testing {
namespace {

using domain::IdTagStatus;
namespace tag_ops = domain::storage::id_tags;

class IdTagRepositoryTest : public RepoTest {
protected:
    // Null pointers become SQL NULL. The fixed created_at and updated_at let a test notice later
    // writes to a row, but they also leave rows without an order by age.
    void tag(const std::string& id, const std::string& status, bool active = true, const char* expiry = nullptr,
             const char* parent = nullptr) {
        exec(fmt::format("INSERT INTO id_tags (id_tag, parent_id_tag, status, is_active, expiry_date, created_at, "
                         "updated_at) VALUES ('{}', {}, '{}', {}, {}, '2025-01-01T00:00:00+00:00', "
                         "'2025-01-01T00:00:00+00:00')",
                         id, parent ? fmt::format("'{}'", parent) : "NULL", status, active ? 1 : 0,
                         expiry ? fmt::format("'{}'", expiry) : "NULL"));
    }
};

TEST_F(IdTagRepositoryTest, AuthorizationDecisionsAndTheUseTheyRecord) {
    struct Case {
        const char* id;
        const char* status;
        bool active;
        const char* expiry;
        std::optional<IdTagStatus> want;
    };
    // The rows fix the order of the checks. Inactive comes first, so OFF-OLD is Invalid although
    // it has also expired. Expiry comes next, so BLOCKED-OLD is Expired and not Blocked. Only then
    // does the stored status decide.
    const Case cases[] = {
        {"OK", "Accepted", true, nullptr, IdTagStatus::Accepted},
        {"FUTURE", "Accepted", true, "2200-01-01T00:00:00+00:00", IdTagStatus::Accepted},
        {"OFF", "Accepted", false, nullptr, IdTagStatus::Invalid},
        {"BLOCKED", "Blocked", true, nullptr, IdTagStatus::Blocked},
        {"BLOCKED-OLD", "Blocked", true, "2020-01-01T00:00:00+00:00", IdTagStatus::Expired},
        {"OFF-OLD", "Accepted", false, "2020-01-01T00:00:00Z", IdTagStatus::Invalid},
        {"PAST", "Accepted", true, "2020-01-01T00:00:00+00:00", IdTagStatus::Expired},
        {"STORED-EXPIRED", "Expired", true, nullptr, IdTagStatus::Expired},
        {"INVALID", "Invalid", true, nullptr, IdTagStatus::Invalid},
        {"CONCURRENT", "ConcurrentTx", true, nullptr, IdTagStatus::ConcurrentTx},
    };
    for (const auto& c : cases) tag(c.id, c.status, c.active, c.expiry);
    for (const auto& c : cases) {
        EXPECT_EQ(run<tag_ops::GetAuthStatus>(c.id).value(), c.want) << c.id;
        // scalar() gives the text NULL for an empty column, so this tells whether a use was
        // stamped. Refused tags must stay unstamped.
        const bool used = scalar(fmt::format("SELECT last_used_at FROM id_tags WHERE id_tag = '{}'", c.id)) != "NULL";
        EXPECT_EQ(used, c.want == IdTagStatus::Accepted) << c.id;
    }
    // Stamping a use must not count as an edit, so updated_at keeps its inserted value even for
    // the accepted tags.
    EXPECT_EQ(count("SELECT count(*) FROM id_tags WHERE updated_at <> '2025-01-01T00:00:00+00:00'"), 0);
}

// The check a session start makes: valid tags pass (use stamped), unknown ones are added as
// Accepted and pass, stored ones that are not valid now are refused and left as they are.
TEST_F(IdTagRepositoryTest, SessionTagCheckRegistersOnlyUnknownTags) {
    tag("OK", "Accepted");
    tag("BLOCKED", "Blocked");
    tag("PAST", "Accepted", true, "2020-01-01T00:00:00+00:00");
    struct Case {
        const char* id;
        bool accepted;
        bool registration_tried;
    };
    // Registration is tried whenever the tag is not valid now, so BLOCKED and PAST try it too and
    // are refused because their row already exists. NEW is listed twice on purpose: the first
    // check adds it, the second finds it valid.
    const Case cases[] = {
        {"OK", true, false}, {"BLOCKED", false, true}, {"PAST", false, true}, {"NEW", true, true}, {"NEW", true, false},
    };
    for (const auto& c : cases) {
        const auto check = run<tag_ops::CheckSessionTag>(c.id).value();
        EXPECT_EQ(check.accepted, c.accepted) << c.id;
        EXPECT_EQ(check.registration_tried, c.registration_tried) << c.id;
    }
    EXPECT_EQ(run<tag_ops::GetAuthStatus>("NEW").value(), IdTagStatus::Accepted);
    // An unknown tag is added active and Accepted, with nothing else set.
    EXPECT_EQ(scalar("SELECT status || is_active || (created_at = updated_at) FROM id_tags WHERE id_tag = 'NEW'"),
              "Accepted11");
    // coalesce returns the first value that is not NULL, so a NULL result proves that all five
    // columns are empty.
    EXPECT_EQ(scalar("SELECT coalesce(parent_id_tag, user_id, name, expiry_date, max_active_transactions) "
                     "FROM id_tags WHERE id_tag = 'NEW'"),
              "NULL");
    // Three inserted tags plus NEW, so the refused ones and the second check of NEW added no rows.
    // The two stamped rows below are OK and NEW.
    EXPECT_EQ(count("SELECT count(*) FROM id_tags"), 4);
    EXPECT_EQ(count("SELECT count(*) FROM id_tags WHERE last_used_at IS NOT NULL"), 2);
    EXPECT_EQ(scalar("SELECT status FROM id_tags WHERE id_tag = 'BLOCKED'"), "Blocked");
}

TEST_F(IdTagRepositoryTest, EmptyAndUnknownTags) {
    db_.close();  // an empty tag must not reach the database at all
    EXPECT_EQ(run<tag_ops::GetAuthStatus>("").value(), std::nullopt);
    EXPECT_EQ(run<tag_ops::FindParent>("").value(), std::nullopt);
}

TEST_F(IdTagRepositoryTest, UnknownTagHasNoStatus) {
    // nullopt keeps an unknown tag apart from Invalid, which is the answer for a deactivated one.
    EXPECT_EQ(run<tag_ops::GetAuthStatus>("NOPE").value(), std::nullopt);
}

TEST_F(IdTagRepositoryTest, RemoveAnswersWhetherTheTagWasThere) {
    tag("GONE", "Accepted");
    EXPECT_EQ(run<tag_ops::Remove>("GONE"), true);
    // Removing a tag that is already gone is answered with false, not with an error.
    EXPECT_EQ(run<tag_ops::Remove>("GONE"), false);
    EXPECT_EQ(count("SELECT count(*) FROM id_tags"), 0);
}

TEST_F(IdTagRepositoryTest, ParentIsReadWhateverTheStatus) {
    tag("GROUP", "Accepted");
    // Blocked, inactive and expired at once, so any validity check in FindParent would hide the
    // parent.
    tag("CHILD", "Blocked", false, "2020-01-01T00:00:00+00:00", "GROUP");
    EXPECT_EQ(run<tag_ops::FindParent>("CHILD").value(), std::optional<std::string>("GROUP"));
    // A tag without a parent and an unknown tag give the same answer, so a caller cannot tell them
    // apart from FindParent alone.
    EXPECT_EQ(run<tag_ops::FindParent>("GROUP").value(), std::nullopt);
    EXPECT_EQ(run<tag_ops::FindParent>("NOPE").value(), std::nullopt);
}

TEST_F(IdTagRepositoryTest, UnknownStatusTextIsAStorageFailure) {
    tag("LOWER", "accepted");
    // Status text is matched by exact case. FindParent fails as well although it returns no
    // status, so one bad value blocks these three reads of the tag.
    for (auto outcome : {run<tag_ops::GetAuthStatus>("LOWER").error(), run<tag_ops::FindParent>("LOWER").error(),
                         run<tag_ops::Find>("LOWER").error()}) {
        EXPECT_TRUE(outcome.is_storage_error());
        EXPECT_NE(outcome.message().find("unexpected value for IdTagStatus enum: accepted"), std::string::npos)
            << outcome.message();
    }
    // Remove does not depend on the status text, so a row that cannot be read can still be
    // deleted.
    EXPECT_EQ(run<tag_ops::Remove>("LOWER"), true);
}

TEST_F(IdTagRepositoryTest, CreateRefusesAnExistingTagAndChangeWritesOnlyTheNamedColumns) {
    const domain::IdTag fresh{.id_tag = "NEW",
                              .parent_id_tag = std::nullopt,
                              .status = IdTagStatus::Accepted,
                              .user_id = std::nullopt,
                              .name = "Fleet card",
                              .expiry_date = at(1h),
                              .max_active_transactions = 2,
                              .is_active = true,
                              .created_at = at(),
                              .updated_at = at(),
                              .last_used_at = std::nullopt};
    EXPECT_EQ(run<tag_ops::Create>(fresh).value(), fresh);
    // An existing tag is answered with nullopt, so the caller can tell a duplicate from a storage
    // failure.
    EXPECT_EQ(run<tag_ops::Create>(fresh).value(), std::nullopt);

    domain::IdTagChange change;
    change.status = IdTagStatus::Blocked;
    // Clearing needs its own flag, because a field left unset in the change means keep the stored
    // value, as happens here to the name and the transaction limit.
    change.clear_expiry_date = true;
    const auto changed = run<tag_ops::Change>("NEW", change, at(5s)).value();
    ASSERT_TRUE(changed);
    // Only status, expiry and updated_at differ from the created tag. The update time is the one
    // passed in by the caller, not read from the clock.
    domain::IdTag expected = fresh;
    expected.status = IdTagStatus::Blocked;
    expected.expiry_date = std::nullopt;
    expected.updated_at = at(5s);
    EXPECT_EQ(*changed, expected);
    EXPECT_EQ(run<tag_ops::Find>("NEW").value(), expected);
    EXPECT_EQ(run<tag_ops::Change>("NOPE", change, at(5s)).value(), std::nullopt);
}

TEST_F(IdTagRepositoryTest, ListCountsEveryMatchAndPagesNewestFirst) {
    tag("A", "Accepted");
    tag("B", "Blocked");
    tag("C", "Accepted");
    // Gives the rows distinct ages. The subquery counts the ids up to and including the row's own,
    // so A, B and C get 1, 2 and 3 and are dated January 1, 2 and 3.
    exec("UPDATE id_tags SET created_at = '2025-01-0' || (SELECT count(*) FROM id_tags t WHERE t.id_tag <= "
         "id_tags.id_tag) || 'T00:00:00+00:00'");
    domain::IdTagFilter accepted;
    accepted.status = IdTagStatus::Accepted;
    // The arguments are the page, counted from 1, and the page size. The total is 2 because it
    // counts the accepted tags C and A, not the single row on this page.
    const auto page = run<tag_ops::List>(accepted, 1u, 1u).value();
    EXPECT_EQ(page.total, 2u);
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].id_tag, "C");
    const auto second = run<tag_ops::List>(accepted, 2u, 1u).value();
    ASSERT_EQ(second.rows.size(), 1u);
    EXPECT_EQ(second.rows[0].id_tag, "A");
}

}  // namespace
}  // namespace velkora::infra::db::testing
