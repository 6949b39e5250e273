// Every row's field table against the migrated schema: each stored column is in its table (or
// named here as one no row reads), and a row with a distinct value in every column goes through
// the insert and the reader unchanged. The columns come from the tables, so a new column is
// checked without a line here.
#include "repo_fixture.hpp"

#include "infrastructure/database/entities/api_key_row.hpp"
#include "infrastructure/database/entities/charge_point_row.hpp"
#include "infrastructure/database/entities/charging_profile_row.hpp"
#include "infrastructure/database/entities/connector_row.hpp"
#include "infrastructure/database/entities/id_tag_row.hpp"
#include "infrastructure/database/entities/reservation_row.hpp"
#include "infrastructure/database/entities/row_codec.hpp"
#include "infrastructure/database/entities/transaction_row.hpp"
#include "infrastructure/database/entities/user_row.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <array>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace velkora::infra::db::testing {
namespace {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A value no default has, different for every column and seed; enumerations go round their names.
template <class T>
T sample(int n) {
    if constexpr (IsOptional<T>::value) {
        return sample<typename T::value_type>(n);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "v" + std::to_string(n);
    } else if constexpr (std::is_same_v<T, bool>) {
        return n % 2 == 0;
    } else if constexpr (std::is_same_v<T, UtcTime>) {
        return at(std::chrono::seconds(n) + 123456789ns);
    } else if constexpr (std::is_same_v<T, domain::OcppVersion>) {
        using enum domain::OcppVersion;
        constexpr std::array versions{V16, V201, V21};
        return versions[static_cast<std::size_t>(n) % versions.size()];
    } else if constexpr (std::is_enum_v<T>) {
        const auto names = enum_names(T{});
        return names[static_cast<std::size_t>(n) % names.size()].value;
    } else if constexpr (std::is_floating_point_v<T>) {
        return n + 0.25;
    } else {
        return static_cast<T>(n);
    }
}

template <const auto& Table, class Row>
Row sample_row(int seed) {
    Row row{};
    int n = seed * 100;
    auto fill = [&](const auto& c) {
        auto& field = std::remove_cvref_t<decltype(c)>::of(row);
        field = sample<std::remove_cvref_t<decltype(field)>>(++n);
    };
    std::apply([&](const auto&... c) { (fill(c), ...); }, Table);
    return row;
}

template <const auto& Table>
std::set<std::string> table_columns() {
    std::set<std::string> names;
    std::apply([&](const auto&... c) { (names.insert(c.name.c_str()), ...); }, Table);
    return names;
}

std::set<std::string> stored_columns(SQLite::Database& db, const std::string& table) {
    std::set<std::string> names;
    SQLite::Statement st(db, "SELECT name FROM pragma_table_info(?)");
    st.bind(1, table);
    while (st.executeStep()) names.insert(st.getColumn(0).getString());
    return names;
}

class RowTablesTest : public RepoTest {
protected:
    // A second connection on the file, without foreign keys: the rows hold made-up references.
    SQLite::Database raw_{dir_.file("velkora.db"), SQLite::OPEN_READWRITE};

    template <const auto& Table, class Row>
    void check(const std::string& table, const std::set<std::string>& unread = {}) {
        SCOPED_TRACE(table);
        std::set<std::string> expected = stored_columns(raw_, table);
        for (const auto& name : unread) expected.erase(name);
        EXPECT_EQ(table_columns<Table>(), expected);

        const std::string insert = insert_sql<Table>(table);
        const std::vector<Row> written{sample_row<Table, Row>(1), sample_row<Table, Row>(2)};
        for (const auto& row : written) insert_row<Table>(raw_, insert, row);

        auto st = prepare(raw_, fmt::format("SELECT {} FROM {} ORDER BY rowid", column_list<Table>, table));
        for (const auto& row : written) {
            ASSERT_TRUE(st.step());
            const Row read = read_row<Table, Row>(RowReader(st));
            auto compare = [&](const auto& c) {
                using C = std::remove_cvref_t<decltype(c)>;
                if constexpr (C::kInserted) {
                    EXPECT_TRUE(C::of(read) == C::of(row)) << c.name.c_str();
                }
            };
            std::apply([&](const auto&... c) { (compare(c), ...); }, Table);
        }
        EXPECT_FALSE(st.step());
    }
};

TEST_F(RowTablesTest, EveryTableHoldsItsStoredColumnsAndRoundTripsThem) {
    check<kApiKeyTable, ApiKeyRow>("api_keys");
    check<kChargePointTable, ChargePointRow>("charge_points");
    check<kChargingProfileTable, ChargingProfileRow>("charging_profiles");
    check<kConnectorTable, ConnectorRow>("connectors");
    check<kIdTagTable, IdTagRow>("id_tags");
    check<kReservationTable, ReservationRow>("reservations");
    // Nothing writes a tariff; the stop reads whether its final reading was taken by itself.
    check<kTransactionTable, TransactionRow>("transactions", {"tariff_id", "final_reading_taken"});
    check<kUserTable, UserRow>("users");
}

}  // namespace
}  // namespace velkora::infra::db::testing
