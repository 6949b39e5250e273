#pragma once
// Heartbeats stored behind their answers. An answer carries only the server's time, so it does not
// wait for the write; each station has at most one write queued or running, and a heartbeat that
// arrives meanwhile is stored by that station's next write. So the stored time only moves forward,
// ends at the newest heartbeat once the writes settle, and memory grows with stations, not messages.
#include "shared/async/task_group.hpp"
#include "shared/concurrent/sharded_map.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

namespace velkora::app {

class ChargePointService;

class HeartbeatRecorder : public std::enable_shared_from_this<HeartbeatRecorder> {
public:
    // Each write counts in `tasks` while it runs, so a stop that waits for them stores a pending
    // heartbeat before storage closes.
    explicit HeartbeatRecorder(std::shared_ptr<ChargePointService> charge_points,
                               std::optional<shared::TaskGroup> tasks = std::nullopt);

    // Returns at once: the write starts on `executor`, or the station's next write stores this
    // heartbeat. The station's own executor: its write and the writer's answer stay on the thread
    // that read the heartbeat, with no hop through another thread on either side.
    void record(const std::string& charge_point_id, const boost::asio::any_io_executor& executor);

    // One write of the station's heartbeat, awaited; a failure is logged, never returned.
    static boost::asio::awaitable<void> store(ChargePointService& charge_points, const std::string& charge_point_id);

private:
    struct Entry {
        bool started = false;  // false only in an entry just inserted
        bool newer = false;    // a heartbeat arrived after the running write took its time
    };

    static boost::asio::awaitable<void> write_until_settled(std::shared_ptr<HeartbeatRecorder> self,
                                                            std::string charge_point_id,
                                                            std::optional<shared::TaskGroup::Member> member);

    std::shared_ptr<ChargePointService> charge_points_;
    std::optional<shared::TaskGroup> tasks_;
    // An entry per station with a write queued or running.
    shared::ShardedMap<std::string, Entry> writing_;
};

}  // namespace velkora::app
