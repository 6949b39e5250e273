#pragma once
// The analytics reads as aggregate statements over `charge_points`, `transactions` and the
// running totals the database keeps of them (by stop day, by start hour, by station). Stored
// times are RFC 3339 text in UTC with "+00:00" and the shortest fraction, which sorts as the
// instants do, so the time bounds compare as text and the calendar parts are substrings.
#include "domain/repositories/analytics_repository.hpp"
#include "infrastructure/database/connection.hpp"

namespace velkora::infra::db {

class DbAnalyticsRepository final : public domain::AnalyticsRepository {
public:
    explicit DbAnalyticsRepository(DbConnection db) : db_(std::move(db)) {}

    domain::AsyncResult<domain::SummaryFigures> summary(shared::UtcTime today_start,
                                                        shared::UtcTime month_start) override;
    domain::AsyncResult<std::vector<domain::StationTotals>> station_totals() override;
    domain::AsyncResult<domain::CompletedDays> completed_by_day(std::optional<shared::UtcTime> since) override;
    domain::AsyncResult<std::vector<domain::HourTotals>> starts_by_hour(std::optional<shared::UtcTime> since) override;

private:
    DbConnection db_;
};

}  // namespace velkora::infra::db
