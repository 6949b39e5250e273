/*
 * Starts, runs and stops one whole server: storage, charging services, background jobs, and the
 * REST and OCPP listeners. `start` builds the parts in order of dependency, binds both listeners
 * and only then spawns the two server tasks, whose outcomes land in the `ServerTask` objects kept
 * in `Impl`. The shutdown signal and the task group tie everything together: the signal tells
 * tasks to end, the group tells when they have. `wait_for` is the single way down, used by both
 * `wait` and `shutdown`, and it closes the database last.
 */
#include "server/server_handle.hpp"

#include "shared/ocpp/mask_secrets.hpp"

#include "application/charging/commands/command_sender.hpp"
#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/services/billing.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/charging/services/device_report.hpp"
#include "application/charging/services/heartbeat_monitor.hpp"
#include "application/charging/services/reservation_expiry.hpp"
#include "application/charging/session/registry.hpp"
#include "application/events/event_bus.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/connection_url.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/sql/db_store.hpp"
#include "interfaces/http/router/api_router.hpp"
#include "interfaces/http/server/http_server.hpp"
#include "interfaces/ws/negotiator.hpp"
#include "interfaces/ws/ocpp_server.hpp"
#include "application/charging/handlers/heartbeat_recorder.hpp"
#include "application/charging/handlers/ocpp_v16/handler.hpp"
#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "server/db_auth_store.hpp"
#include "server/component_settings.hpp"
#include "server/default_admin.hpp"
#include "server/descriptor_limit.hpp"
#include "server/metrics_recorder.hpp"
#include "server/rest_services.hpp"
#include "server/station_directory.hpp"
#include "shared/async/runtime.hpp"
#include "shared/async/task_group.hpp"
#include "shared/async/wake_signal.hpp"
#include "shared/logging/log.hpp"
#include "shared/shutdown/shutdown.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include <fmt/format.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <optional>

namespace velkora::server {

namespace asio = boost::asio;
namespace db = infra::db;

namespace {

const log::Logger kLog("server");

// Size of the pool that each start creates. Opening and closing the database, the administrator's
// password checks, the OCPP server and the REST services share these threads, so long jobs can
// delay one another.
constexpr unsigned kBlockingThreads = 4;

// An `exception_ptr` can only be inspected by rethrowing it. `error` must not be null, which is
// why the callers test it first.
std::string exception_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// The outcome of one of the two server tasks.
struct ServerTask {
    // Polled by `wait_for` without the mutex; the mutex guards only `failure`.
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::optional<std::string> failure;  // it ended by an exception

    // Stores the text before setting `done`, so whoever sees `done` as true and then takes the
    // mutex reads the final outcome. A null `error` leaves `failure` empty, which means a normal
    // end.
    void finish(const std::exception_ptr& error) {
        if (error) {
            std::lock_guard lock(mutex);
            failure = exception_text(error);
        }
        done.store(true);
    }
};

// Spawns `body` into `tasks` on a strand of its own; `on_end` runs with its outcome. The strand
// matters: the tasks wait on `a || b`, whose completions must not race.
void spawn_counted(const asio::any_io_executor& executor, asio::awaitable<void> body, const shared::TaskGroup& tasks,
                   shared::TaskGroup::OnEnd on_end) {
    tasks.spawn(asio::make_strand(executor), std::move(body), std::move(on_end));
}

void spawn_background(const asio::any_io_executor& executor, asio::awaitable<void> body,
                      const shared::TaskGroup& tasks, std::string_view name) {
    // The callback keeps `name` as a `string_view`, so the text must outlive the task; the callers
    // pass string literals.
    spawn_counted(executor, std::move(body), tasks, [name](std::exception_ptr error) {
        if (error) kLog.error("{} ended with an error: {}", name, exception_text(error));
    });
}

// Taking the `shared_ptr` by value puts it into the coroutine frame, which keeps the monitor alive
// for as long as its loop runs.
asio::awaitable<void> run_heartbeat_monitor(std::shared_ptr<app::HeartbeatMonitor> monitor,
                                            shared::ShutdownSignal signal) {
    co_await monitor->run(std::move(signal));
}

asio::awaitable<void> run_ocpp_server(std::shared_ptr<ws::OcppServer> server) {
    auto ran = co_await server->run();
    // The error is logged here and the coroutine then returns normally. `wait_for` therefore
    // reports such a task as stopped, not as panicked.
    if (!ran) kLog.error("WebSocket server error: {}", ran.error().message());
}

asio::awaitable<void> run_rest_server(std::shared_ptr<http::HttpServer> server) {
    // Standard exceptions end here with a log line, and the task counts as ended normally.
    // Anything else passes through to the task's end callback and becomes its `failure`.
    try {
        co_await server->run();
    } catch (const std::exception& e) {
        kLog.error("REST API server error: {}", e.what());
    }
}

// Both listeners end on the signal: the REST server by graceful shutdown, the OCPP server by
// its own shutdown of the sessions.
asio::awaitable<void> stop_on_signal(shared::ShutdownSignal signal, std::shared_ptr<http::HttpServer> rest,
                                     std::shared_ptr<ws::OcppServer> ocpp) {
    // The signal comes from the handle, but also from `wait_for` once either server task has
    // ended. In that second case this coroutine is what stops the server that is still running.
    co_await signal.wait();
    kLog.info("🛑 REST API server received shutdown signal");
    rest->stop();
    ocpp->request_stop();
}

// The pool waits for borrowed connections while it closes; that blocking wait stays off the runtime.
asio::awaitable<void> close_database(const db::DbConnection& connection, shared::BlockingPool& blocking) {
    // The job borrows `connection`, which must stay alive until the await below returns.
    auto close_job = [&connection] { connection.close(); };
    co_await shared::run_blocking(blocking, close_job);
}


}  // namespace

// The state of one running server. The handle owns it through a `unique_ptr` and gives it up to
// `wait_for` or `shut_down`, whose coroutine then keeps it until the database is closed. `start`
// fills it with designated initialisers, so the fields there must follow the order of declaration
// here.
struct ServerHandle::Impl {
    std::shared_ptr<app::EventBus> event_bus;
    std::shared_ptr<domain::storage::Store> repositories;
    std::shared_ptr<app::SessionRegistry> registry;
    std::shared_ptr<app::CommandDispatcher> dispatcher;
    std::shared_ptr<app::CommandSender> command_sender;
    config::AppConfig config;
    db::DbConnection db;
    shared::ShutdownCoordinator shutdown_coordinator;
    // Shared with the task's end callback, which can still record an outcome after this `Impl` is
    // gone, as can happen when a task outlasts the drain timeout.
    std::shared_ptr<ServerTask> ws_task = std::make_shared<ServerTask>();
    std::shared_ptr<ServerTask> rest_task = std::make_shared<ServerTask>();

    infra::crypto::JwtConfig jwt_config;
    std::shared_ptr<shared::BlockingPool> blocking;
    shared::TaskGroup tasks;        // every task of this start, the two server tasks included
    shared::WakeSignal task_ended;  // rung when a server task ends
    std::uint16_t api_port = 0;
    std::uint16_t ws_port = 0;
    // The longest that `wait_for` lets the remaining tasks run after the signal before it closes
    // the database.
    std::chrono::milliseconds drain_timeout;
};

namespace {

// Blocks its awaiter until the first server task ends, then takes the rest down: signal, drain,
// close. Owning `impl` by value keeps the pool, the task group and the connection alive through
// all three steps.
asio::awaitable<void> wait_for(std::unique_ptr<ServerHandle::Impl> impl) {
    kLog.info("⏳ Waiting for server tasks to complete...");
    for (;;) {
        // Both flags are looked at before each wait, so a task that ended before this coroutine
        // began is noticed at once. If both have ended, only the WebSocket outcome is logged,
        // since the loop breaks here.
        if (impl->ws_task->done.load()) {
            std::lock_guard lock(impl->ws_task->mutex);
            if (impl->ws_task->failure) kLog.error("WebSocket server task panicked: {}", *impl->ws_task->failure);
            else kLog.info("WebSocket server stopped");
            break;
        }
        if (impl->rest_task->done.load()) {
            std::lock_guard lock(impl->rest_task->mutex);
            if (impl->rest_task->failure) kLog.error("REST API server task panicked: {}", *impl->rest_task->failure);
            else kLog.info("REST API server stopped");
            break;
        }
        // The end callback sets `done` before it rings, so a wake-up caused by a server task finds
        // its flag set on the next pass.
        co_await impl->task_ended.wait();
    }
    // With one server task gone the other must not go on serving over a closed pool.
    impl->shutdown_coordinator.signal().trigger();
    // Waits for all tasks of this start, background jobs and pending heartbeat writes included.
    // With a timeout of 5000 ms and one task stuck, this gives false after about 5 s and the
    // shutdown goes on.
    const bool all_ended = co_await impl->tasks.wait_idle(impl->drain_timeout);
    if (!all_ended)
        kLog.warn("{} server tasks still running after {} ms; closing the database anyway", impl->tasks.running(),
                  impl->drain_timeout.count());

    // Comes after the drain so that the last writes of ending tasks still find an open pool.
    co_await close_database(impl->db, *impl->blocking);
    kLog.info("✅ Database connection closed");
    kLog.info("👋 Velkora CSMS shutdown complete");
}

// The same path as `wait_for`, with the signal given first so that the servers end instead of
// being waited for indefinitely. `wait_for` triggers the signal again, so a repeated trigger has
// to be harmless.
asio::awaitable<void> shut_down(std::unique_ptr<ServerHandle::Impl> impl) {
    kLog.info("🛑 Shutting down OCPP Central System...");
    impl->shutdown_coordinator.signal().trigger();
    co_await wait_for(std::move(impl));
}

}  // namespace

namespace {

// Opens the pool (blocking while the first connections open) and brings the schema up to date.
// The error is the whole report.
asio::awaitable<std::expected<db::DbConnection, std::string>> open_storage(const StorageSettings& settings,
                                                                           shared::BlockingPool& blocking) {
    // (Wrapped: an awaited result must be default-constructible.)
    auto open_job = [&] { return std::optional(db::init_database(settings.url, settings.pool)); };
    // The star removes the `optional` wrapper and leaves the result of `init_database`. `opened`
    // is thus tested for a database error, not for an empty optional.
    auto opened = *co_await shared::run_blocking(blocking, open_job);
    if (!opened) co_return std::unexpected(opened.error().message());
    db::DbConnection database = std::move(*opened);

    kLog.info("Running database migrations...");
    // The pool is open from here on, so every failing exit has to close it before returning.
    // Otherwise the caller, which gets only a text, would have no handle to close it with.
    if (auto migrated = co_await db::Migrator::up(database); !migrated) {
        co_await close_database(database, blocking);
        co_return std::unexpected(migrated.error().message());
    }
    kLog.info("Migrations completed");
    // A file whose migrations are recorded but whose tables are not all there (dropped by hand,
    // a copy of another version) would take a session's start and fail its every stop.
    if (auto complete = co_await db::Migrator::check_schema(database); !complete) {
        co_await close_database(database, blocking);
        co_return std::unexpected(complete.error().message());
    }
    co_return database;
}

// The charging side that station connections and REST routes share.
struct ChargingParts {
    std::shared_ptr<app::ChargePointService> charge_points;
    std::shared_ptr<app::BillingService> billing;
    std::shared_ptr<app::EventBus> event_bus;
    std::shared_ptr<app::SessionRegistry> registry;
    std::shared_ptr<app::CommandSender> command_sender;
    std::shared_ptr<app::CommandDispatcher> dispatcher;
    std::shared_ptr<app::DeviceReportStore> device_reports;
};

// Builds the shared services in order of need: the registry first, since the charge point service,
// the sender and the dispatcher all refer to it. It is a coroutine only because the billing of old
// sessions has to be awaited.
asio::awaitable<ChargingParts> make_charging(const std::shared_ptr<domain::storage::Store>& repositories,
                                             const ServerTimings& timings, const CommandSettings& commands,
                                             const app::DeviceReportStore::Limits& report_limits) {
    ChargingParts parts;
    parts.registry = app::SessionRegistry::shared({.reconnect_debounce = timings.reconnect_debounce});
    // `connection_of` captures the registry pointer itself and not `parts`, which is a local that
    // goes away when this coroutine returns.
    parts.charge_points = std::make_shared<app::ChargePointService>(
        repositories,
        app::ChargePointService::Settings{
            .pending_limit_lifetime = timings.pending_limit_lifetime,
            .connection_of = [registry = parts.registry](std::string_view id) { return registry->connection_id(id); }});
    // The catch-up run below may fail without stopping the start; its error is only logged, and
    // stations can still connect.
    parts.billing = std::make_shared<app::BillingService>(repositories);
    // Sessions that an older run stopped but did not bill are billed before stations come back.
    if (auto billed = co_await parts.billing->bill_unbilled_stopped(); !billed)
        kLog.error("Could not look for unbilled transactions: {}", billed.error().display());
    parts.event_bus = app::create_event_bus();
    kLog.info("🔔 Event bus initialized for real-time notifications");
    // The dispatcher sends through this sender, so the sender must exist first. Both get the
    // registry that the OCPP server uses, so commands go to the sessions it registers.
    parts.command_sender = app::create_command_sender(
        parts.registry, {.response_timeout = timings.command_timeout, .queue_max = commands.queue_max});
    parts.dispatcher = app::create_command_dispatcher(parts.command_sender, parts.registry);
    parts.device_reports = std::make_shared<app::DeviceReportStore>(report_limits);
    co_return parts;
}

// The OCPP listener with the handlers of both versions; not bound yet.
std::shared_ptr<ws::OcppServer> make_ocpp_server(const OcppListenerSettings& settings, const ServerTimings& timings,
                                                 const ChargingParts& charging,
                                                 const std::shared_ptr<domain::storage::Store>& repositories,
                                                 const std::shared_ptr<shared::BlockingPool>& blocking,
                                                 const shared::ShutdownSignal& signal, const shared::TaskGroup& tasks) {
    // A heartbeat's pending write counts in this start's tasks: the stop stores it before closing.
    const app::OcppServices ocpp_services{charging.charge_points,  charging.billing,        charging.command_sender,
                                          charging.event_bus,      charging.device_reports,
                                          settings.listener.heartbeat_interval,
                                          std::make_shared<app::HeartbeatRecorder>(charging.charge_points, tasks)};
    // Each version's factory is given the same `ocpp_services`, so stations of either version work
    // on the same billing, events and device reports.
    auto adapters = std::make_shared<ws::ProtocolAdapters>();
    adapters->register_factory(domain::OcppVersion::V16, app::v16::Handler::handler_maker(ocpp_services));
    adapters->register_factory(domain::OcppVersion::V201, app::v201::Handler::handler_maker(ocpp_services));

    // `settings` is const, so a copy takes the two values that come from `timings`; everything
    // else stays as configured.
    auto server_settings = settings.server;
    server_settings.ping_interval = timings.ping_interval;
    server_settings.shutdown_pause = timings.ocpp_shutdown_pause;
    shared::set_frame_log_limit(settings.log_frame_max_bytes);
    // The shutdown signal is attached before the server is moved into its shared pointer, so the
    // server has it before it can be bound or run.
    return std::make_shared<ws::OcppServer>(
        ws::OcppServer(settings.listener,
                       ws::OcppServer::Services{adapters, charging.registry, charging.command_sender,
                                                charging.event_bus,
                                                std::make_shared<RepositoryStationDirectory>(repositories), blocking,
                                                password_hashing()},
                       settings.connections_per_minute, settings.auth, server_settings)
            .with_shutdown(signal));
}

// The heartbeat monitor and the reservation expiry, running until the signal.
std::shared_ptr<app::HeartbeatMonitor> start_background_jobs(const asio::any_io_executor& executor,
                                                             const ServerTimings& timings,
                                                             const ChargingParts& charging,
                                                             const std::shared_ptr<domain::storage::Store>& repositories,
                                                             const shared::ShutdownSignal& signal,
                                                             const shared::TaskGroup& tasks) {
    // Only the check interval is overridden; the monitor's other settings keep their defaults.
    app::HeartbeatMonitor::Settings heartbeat_settings;
    heartbeat_settings.check_interval = timings.heartbeat_check_interval;
    auto heartbeat_monitor = std::make_shared<app::HeartbeatMonitor>(repositories, charging.registry, heartbeat_settings);
    spawn_background(executor, run_heartbeat_monitor(heartbeat_monitor, signal), tasks, "Heartbeat monitor");
    spawn_background(executor,
                     app::run_reservation_expiry(repositories, signal, timings.reservation_expiry_interval), tasks,
                     "Reservation expiry");
    // The caller needs the same monitor for the API router, while the spawned task holds its own
    // reference.
    return heartbeat_monitor;
}

}  // namespace

// Brings the server up step by step, and each step relies on the ones before: migrations before
// the first query, the administrator before any listener, both binds before the server tasks. An
// error comes back as text, with the database closed again and background tasks told to stop. On
// success the returned handle is the means to stop the server, so the caller should keep it.
asio::awaitable<std::expected<ServerHandle, std::string>> ServerHandle::start(config::AppConfig config,
                                                                              shared::Runtime& runtime,
                                                                              ServerTimings timings) {
    kLog.info("Starting Velkora CSMS...");
    // Before anything opens descriptors: station connections are bounded by what is in effect.
    const auto descriptor_limit = raise_descriptor_limit();
    auto& metrics = metrics_recorder();
    kLog.info("📊 Prometheus metrics recorder ready");
    config::warn_builtin_secrets(config);

    const auto storage = StorageSettings::from(config);
    kLog.info("Database: {}", db::mask_database_url(storage.url));
    infra::crypto::JwtConfig jwt_config = TokenSettings::from(config);
    kLog.info("JWT configured with {}h token expiration", jwt_config.expiration_hours);

    auto blocking = std::make_shared<shared::BlockingPool>(kBlockingThreads);
    auto opened = co_await open_storage(storage, *blocking);
    // Nothing needs undoing here: no task has been spawned yet, and `open_storage` closes the pool
    // itself when it fails after opening it.
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    db::DbConnection database = std::move(*opened);
    std::shared_ptr<domain::storage::Store> repositories = std::make_shared<db::DbStore>(database, storage.billing);
    const auto admin = AdminSettings::from(config);
    const bool admin_created = co_await create_default_admin(*repositories, admin, *blocking);
    // Must follow the creation above, since `admin_created` decides whether the stored hashes are
    // read at all.
    co_await warn_builtin_admin_password(*repositories, admin, *blocking, admin_created);

    auto charging = co_await make_charging(repositories, timings, CommandSettings::from(config),
                                           DeviceReportSettings::from(config));

    shared::ShutdownCoordinator coordinator(ShutdownSettings::from(config).timeout);
    const auto signal = coordinator.signal();
    // Copied into the router's arguments and into `Impl` below. The copies have to stand for one
    // group, because `wait_for` drains through the copy in `Impl` what was spawned through this
    // one.
    shared::TaskGroup tasks;
    const asio::any_io_executor executor = runtime.executor();

    auto ocpp_settings = OcppListenerSettings::from(config);
    // A 0 here stands for an unlimited or unreadable limit, not for a limit of no descriptors.
    ocpp_settings.server.descriptor_limit = descriptor_limit;
    auto ocpp = make_ocpp_server(ocpp_settings, timings, charging, repositories, blocking, signal, tasks);
    // These jobs start running before the listeners are bound, which is why a failed bind has to
    // signal and drain them.
    auto heartbeat_monitor = start_background_jobs(executor, timings, charging, repositories, signal, tasks);

    auto service = http::create_api_router(http::ApiRouterArgs{
        .registry = charging.registry,
        .dispatcher = charging.dispatcher,
        .services = make_rest_services(
            database, charging.registry, blocking, repositories,
            {.billing = charging.billing, .events = charging.event_bus, .dispatcher = charging.dispatcher}),
        .jwt_config = jwt_config,
        .heartbeat_monitor = heartbeat_monitor,
        .event_bus = charging.event_bus,
        .charge_point_service = charging.charge_points,
        .settings = RestRouteSettings::from(config),
        .metrics = metrics,
        .device_report_store = charging.device_reports,
        .auth_store = std::make_shared<DbAuthStore>(repositories),
        .tasks = tasks,
    });

    // Both listeners are bound before the start reports anything as running: a port that cannot
    // be bound fails the start, naming the listener, its address and the socket's text.
    const auto rest_settings = RestListenerSettings::from(config);
    const auto address = rest_settings.address();
    // The REST listener is bound first, so a failure of the second bind must stop it, while a
    // failure here leaves nothing bound.
    auto rest = http::HttpServer::bind(executor, rest_settings.host, rest_settings.port, std::move(service),
                                       rest_settings.options);
    // Gathers the failure of either bind, so that both cases share one teardown. If REST binds and
    // the WebSocket port is taken, the text names the WebSocket address and the REST listener is
    // stopped.
    std::optional<std::string> bind_failure;
    std::uint16_t ws_port = 0;
    if (!rest) {
        bind_failure = fmt::format("Failed to bind REST API listener on {}: {}", address, rest.error());
    } else if (auto bound = ocpp->bind(runtime.context()); !bound) {
        bind_failure = fmt::format("Failed to bind WebSocket listener on {}: {}", ocpp_settings.listener.address(),
                                   bound.error().message());
        (*rest)->stop();
    } else {
        ws_port = *bound;
    }
    if (bind_failure) {
        // The background tasks have started already: they end with this start.
        signal.trigger();
        // The result is ignored on purpose of the sequence: the database is closed whether or not
        // the tasks ended within the timeout.
        co_await tasks.wait_idle(timings.drain_timeout);
        co_await close_database(database, *blocking);
        co_return std::unexpected(std::move(*bind_failure));
    }
    kLog.info("REST API server listening on http://{}", address);
    kLog.info("Swagger UI available at http://{}/docs/", address);

    // The `charging` pointers can be moved because the router and the OCPP server already hold
    // their own copies. The two servers are not stored here; the tasks spawned below own them.
    // `database` is copied, so `wait_for` has a handle to close.
    auto impl = std::unique_ptr<Impl>(new Impl{
        .event_bus = std::move(charging.event_bus),
        .repositories = std::move(repositories),
        .registry = std::move(charging.registry),
        .dispatcher = std::move(charging.dispatcher),
        .command_sender = std::move(charging.command_sender),
        .config = std::move(config),
        .db = database,
        .shutdown_coordinator = coordinator,
        .jwt_config = std::move(jwt_config),
        .blocking = std::move(blocking),
        .tasks = tasks,
        .task_ended = shared::WakeSignal(executor),
        .api_port = (*rest)->port(),
        .ws_port = ws_port,
        .drain_timeout = timings.drain_timeout,
    });

    kLog.info("🚀 All servers started.");
    // Makes the end callback for one server task. It holds the task record and a copy of the bell
    // instead of `impl`, so it still works when the handle's state is already destroyed. The
    // outcome is stored before the bell rings, which is the order the loop in `wait_for` relies
    // on.
    auto on_server_end = [bell = impl->task_ended](std::shared_ptr<ServerTask> task) {
        return [task = std::move(task), bell](std::exception_ptr error) {
            task->finish(error);
            bell.ring();
        };
    };
    // The watcher is a background task: its end rings no bell. Only the two servers below can wake
    // `wait_for`.
    spawn_background(executor, stop_on_signal(signal, *rest, ocpp), tasks, "Shutdown watcher");
    spawn_counted(executor, run_ocpp_server(ocpp), tasks, on_server_end(impl->ws_task));
    spawn_counted(executor, run_rest_server(*rest), tasks, on_server_end(impl->rest_task));
    co_return ServerHandle(std::move(impl));
}

ServerHandle::ServerHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Leaves `impl_` null, as does moving from a handle. The accessors and the stop methods
// dereference it unchecked, so they need a handle that `start` returned and that still owns its
// state.
ServerHandle::ServerHandle() noexcept = default;
ServerHandle::ServerHandle(ServerHandle&&) noexcept = default;
ServerHandle& ServerHandle::operator=(ServerHandle&&) noexcept = default;
// Defaulted in this file because deleting `Impl` needs its full definition. Destroying a handle
// does not go through `wait_for`, so the drain and the awaited close of the database happen only
// through `wait` or `shutdown`.
ServerHandle::~ServerHandle() = default;

// Returns at once and leaves the handle usable; the draining and closing are done by a `wait` that
// is running or still to come.
void ServerHandle::trigger_shutdown() const { impl_->shutdown_coordinator.signal().trigger(); }

// Consumes the handle, as in `std::move(handle).shutdown()`. This is a plain function, so the
// state leaves the handle at the call, even before the result is awaited, and the handle must not
// be used afterwards.
asio::awaitable<void> ServerHandle::shutdown() && { return shut_down(std::move(impl_)); }

// Like `shutdown`, but without giving the signal: it completes only after a server task has ended,
// by `trigger_shutdown` or by itself.
asio::awaitable<void> ServerHandle::wait() && { return wait_for(std::move(impl_)); }

// The ports are those the listeners reported after binding, not the configured ones.
std::uint16_t ServerHandle::api_port() const { return impl_->api_port; }
std::uint16_t ServerHandle::ws_port() const { return impl_->ws_port; }
// This and the accessors below return references into `Impl`, valid only while the handle owns it.
// Copy a `shared_ptr` to keep a service beyond `wait` or `shutdown`.
const config::AppConfig& ServerHandle::config() const { return impl_->config; }
const infra::crypto::JwtConfig& ServerHandle::jwt_config() const { return impl_->jwt_config; }
const db::DbConnection& ServerHandle::db() const { return impl_->db; }
const std::shared_ptr<app::EventBus>& ServerHandle::event_bus() const { return impl_->event_bus; }
const std::shared_ptr<app::SessionRegistry>& ServerHandle::registry() const { return impl_->registry; }
const std::shared_ptr<app::CommandSender>& ServerHandle::command_sender() const { return impl_->command_sender; }

}  // namespace velkora::server
