#include "application/charging/handlers/heartbeat_recorder.hpp"

#include "application/charging/services/charge_point.hpp"
#include "domain/storage/charge_points.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <exception>
#include <string>
#include <utility>

namespace velkora::app {

namespace {
constexpr log::Logger kHeartbeatLog("ocpp");

void log_failure(const std::string& charge_point_id, const std::string& error) {
    kHeartbeatLog.with(log::Level::error, "Failed to store heartbeat",
                       {{"charge_point_id", charge_point_id}, {"error", error}});
}
}  // namespace

HeartbeatRecorder::HeartbeatRecorder(std::shared_ptr<ChargePointService> charge_points,
                                     std::optional<shared::TaskGroup> tasks)
    : charge_points_(std::move(charge_points)), tasks_(std::move(tasks)) {}

void HeartbeatRecorder::record(const std::string& charge_point_id, const boost::asio::any_io_executor& executor) {
    // A fresh entry starts the write; with one queued or running, this heartbeat waits for the next.
    const bool start = writing_.with_entry(charge_point_id, [](Entry& entry) {
        if (entry.started) {
            entry.newer = true;
            return false;
        }
        entry.started = true;
        return true;
    });
    if (!start) return;
    try {
        std::optional<shared::TaskGroup::Member> member;
        if (tasks_) member.emplace(tasks_->join());
        boost::asio::co_spawn(executor, write_until_settled(shared_from_this(), charge_point_id, std::move(member)),
                              boost::asio::detached);
    } catch (...) {
        writing_.erase(charge_point_id);  // else no later heartbeat of the station would start a write
        throw;
    }
}

boost::asio::awaitable<void> HeartbeatRecorder::store(ChargePointService& charge_points,
                                                      const std::string& charge_point_id) {
    // One statement: the heartbeat and Online, nothing else of the station rewritten.
    auto stored =
        co_await charge_points.storage().run<domain::storage::charge_points::RecordHeartbeat>(charge_point_id);
    if (!stored) log_failure(charge_point_id, stored.error().display());
}

boost::asio::awaitable<void> HeartbeatRecorder::write_until_settled(std::shared_ptr<HeartbeatRecorder> self,
                                                                    std::string charge_point_id,
                                                                    std::optional<shared::TaskGroup::Member> member) {
    for (;;) {
        // Cleared before the write takes its time: a heartbeat from here on asks for another write.
        self->writing_.with_entry(charge_point_id, [](Entry& entry) { entry.newer = false; });
        try {
            co_await store(*self->charge_points_, charge_point_id);
        } catch (const std::exception& e) {
            // Nobody awaits this write: what it threw is logged here, and the writes go on.
            log_failure(charge_point_id, e.what());
        }
        // In one locked step: no newer heartbeat ends the writes, else the entry stays for the next one.
        const auto ended = self->writing_.erase_if(charge_point_id, [](const Entry& entry) { return !entry.newer; });
        if (ended) break;
    }
    member.reset();
}

}  // namespace velkora::app
