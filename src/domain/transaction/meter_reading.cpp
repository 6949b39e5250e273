/*
 * Decides, without writing anything itself, which parts of a live reading a session takes.
 */
#include "domain/transaction/meter_reading.hpp"

namespace velkora::domain {

ReadingChange plan_reading(const Transaction& session, const MeterReading& reading) {
    ReadingChange change{.stored = reading};
    change.stored.start_wh.reset();
    std::optional<std::int64_t> floor = session.last_meter_value;
    if (session.start_reading_pending) {
        change.start = reading.start_wh ? reading.start_wh : reading.last_meter_value;
        if (!floor) floor = change.start;
    } else if (!floor) {
        floor = session.meter_start;
    }
    // With a floor of 5000, a reading of 4900 is left out and `below` becomes 5000, while power
    // and charge level stay in `stored`; a reading of exactly 5000 passes.
    if (reading.last_meter_value && floor && *reading.last_meter_value < *floor) {
        change.below = floor;
        change.stored.last_meter_value.reset();
    }
    return change;
}

}  // namespace velkora::domain
