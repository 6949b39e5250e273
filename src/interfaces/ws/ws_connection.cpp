// One charge-point connection: upgrade, authentication, registration, the writer and the reader
// (both on the connection's executor, one handler at a time), and the clean-up.
#include "application/charging/ports/call_result_sink.hpp"
#include "application/charging/session/registry.hpp"
#include "domain/charge_point/charge_point.hpp"
#include "interfaces/ws/connection_phase.hpp"
#include "interfaces/ws/connection_timers.hpp"
#include "interfaces/ws/frame_text.hpp"
#include "interfaces/ws/handshake.hpp"
#include "interfaces/ws/server_core.hpp"
#include "interfaces/ws/ws_metrics.hpp"
#include "shared/logging/log.hpp"
#include "shared/ocpp/frame.hpp"
#include "shared/ocpp/mask_secrets.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include "shared/time/rfc3339.hpp"
#include <nlohmann/json.hpp>

namespace velkora::ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

const log::Logger kLog("ws");
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// A message is read in pieces of at most this, each counted against the total of all stations.
constexpr std::size_t kReadPiece = 64 * 1024;

enum class Ended { writer, reader, shutdown, dead };

// A deadline `setting` after some moment, moved up to the next whole second when the setting is
// whole seconds of at least `least`: the timers of thousands of idle stations then expire in a
// few wake-ups a second, each a batch, instead of one wake-up (and a thread woken) each.
std::chrono::steady_clock::time_point batched_deadline(std::chrono::steady_clock::time_point deadline,
                                                       std::chrono::milliseconds setting, std::chrono::seconds least) {
    if (setting < least || setting % std::chrono::seconds(1) != std::chrono::milliseconds::zero()) return deadline;
    return std::chrono::ceil<std::chrono::seconds>(deadline);
}

// Why an unfinished inbound message ended its connection.
enum class InboundEnd { none, over_total, over_address, stalled, too_slow };

// A close reason must fit a control frame (123 bytes); cut at a UTF-8 character boundary.
std::string fit_close_reason(std::string_view reason) {
    constexpr std::size_t kMax = 123;
    if (reason.size() <= kMax) return std::string(reason);
    std::size_t n = kMax;
    while (n > 0 && (static_cast<unsigned char>(reason[n]) & 0xC0) == 0x80) --n;
    return std::string(reason.substr(0, n));
}

std::string render_close(const websocket::close_reason& r) {
    if (r.code == websocket::close_code::none && r.reason.empty()) return "none";
    return fmt::format("code={} reason=\"{}\"", static_cast<unsigned>(r.code), std::string_view(r.reason));
}

std::optional<std::string_view> first_header(const http::request<http::string_body>& req, http::field f) {
    auto it = req.find(f);
    if (it == req.end()) return std::nullopt;
    auto v = it->value();
    return std::string_view(v.data(), v.size());
}

}  // namespace

std::optional<std::string> frame_for_log(std::string_view text) {
    if (!log::enabled(log::Level::info, "ws")) return std::nullopt;
    return shared::frame_for_log(text);
}

std::optional<std::string> frame_for_log(const shared::InboundFrame& frame) {
    if (!log::enabled(log::Level::info, "ws")) return std::nullopt;
    return shared::frame_for_log(frame);
}

std::optional<std::string> extract_ocpp_unique_id(std::string_view text) {
    return shared::InboundFrame::read(text).unique_id();
}

struct ConnectionContext : std::enable_shared_from_this<ConnectionContext> {
    using Clock = std::chrono::steady_clock;

    ConnectionContext(std::shared_ptr<ServerCore> c, tcp::socket socket, tcp::endpoint p)
        : core(std::move(c)),
          ws(std::move(socket)),
          peer(p),
          peer_text(endpoint_text(p)),
          timers(ws.get_executor()),
          ended(ws.get_executor(), 4) {}

    std::shared_ptr<ServerCore> core;
    websocket::stream<beast::tcp_stream> ws;
    tcp::endpoint peer;
    std::string peer_text;
    std::string charge_point_id;
    domain::OcppVersion version = domain::OcppVersion::V16;
    std::uint64_t connection_id = 0;
    std::weak_ptr<app::Connection> session;
    std::shared_ptr<app::OcppMessageHandler> adapter;
    app::OutboundReceiver outbound;
    // Answers go out on this connection's own queue, never to a newer connection of the station.
    app::OutboundReply reply;
    // This connection's share of core->inbound.
    std::unique_ptr<InboundLedger::Account> inbound;

    // Everything below is touched only on the connection's executor, which runs one handler at a
    // time: its station context's one thread (a strand of its own without station contexts).
    Phase phase = Phase::connecting;
    bool shutdown_requested = false;  // the server is stopping
    bool reader_running = false;      // the reader task has not ended yet: the close waits for it

    // Ping supervision.
    bool pong_seen = true;    // a Pong came since the last Ping
    unsigned pings_owed = 0;  // ticks the writer has not sent a Ping for yet

    // The write running, if any.
    struct Write {
        bool running = false;
        bool timed_out = false;  // the write deadline cut the socket
        Clock::time_point started;
    } write;

    // The unfinished inbound message, if any: it must go on growing.
    struct Progress {
        bool unfinished = false;
        std::size_t seen = 0;        // bytes of it so far
        std::size_t span_bytes = 0;  // of them, those that came since span_start
        Clock::time_point span_start;
        Clock::time_point last_growth;
    } progress;
    InboundEnd inbound_end = InboundEnd::none;

    ConnectionTimers timers;
    asio::experimental::channel<void(boost::system::error_code, Ended)> ended;

    PhaseRules rules() const { return rules_of(phase); }
    void notify(Ended why) { ended.try_send(boost::system::error_code{}, why); }

    void cut_socket() {
        boost::system::error_code ignored;
        beast::get_lowest_layer(ws).socket().cancel(ignored);
    }

    // The server is stopping: an open connection closes, one still being set up is cut off.
    void request_shutdown() {
        asio::dispatch(ws.get_executor(), [self = shared_from_this()] {
            if (self->shutdown_requested) return;
            self->shutdown_requested = true;
            switch (self->rules().on_shutdown) {
                case OnShutdown::cut:
                    self->cut_socket();
                    break;
                case OnShutdown::close:
                    self->notify(Ended::shutdown);
                    break;
                case OnShutdown::nothing:
                    break;
            }
        });
    }

    // The set-up is done: the reader and the writer start (the writer starts the Ping clock).
    void open() {
        phase = Phase::open;
        pong_seen = true;
        asio::co_spawn(ws.get_executor(), writer(), asio::detached);
        reader_running = true;
        asio::co_spawn(ws.get_executor(), reader(), asio::detached);
    }

    // Stops the writer at once and the reader at its next wait (a frame being handled finishes);
    // no deadline is reported from here on.
    void close() {
        phase = Phase::closing;
        outbound.wake();
        timers.cancel_all();
        cut_socket();
    }

    // A frame being handled finishes first, so the server stop closes storage only after what
    // that frame stores (and answers) is committed.
    asio::awaitable<void> reader_ended() {
        while (reader_running) co_await ended.async_receive(kTuple);
        phase = Phase::closed;
    }

    std::string refusal_text(app::OutboundReply::Refused why) const {
        switch (why) {
            case app::OutboundReply::Refused::session_gone:
                return fmt::format("Charge point {} not connected", charge_point_id);
            case app::OutboundReply::Refused::full:
                return "Failed to send message: outbound queue full";
            case app::OutboundReply::Refused::channel_closed:
                break;
        }
        return "Failed to send message: channel closed";
    }

    asio::awaitable<void> send_close(websocket::close_code code, std::string_view reason) {
        ws.set_option(websocket::stream_base::timeout{core->settings.close_timeout, websocket::stream_base::none(), false});
        auto [ec] = co_await ws.async_close(websocket::close_reason(code, fit_close_reason(reason)), kTuple);
        (void)ec;  // the station may already be gone
    }

    // Deadlines.

    void arm(Deadline d, Clock::time_point at) {
        if (!rules().arm) return;
        timers.arm(d, at, [self = shared_from_this(), d] { self->deadline_passed(d); });
    }

    void deadline_passed(Deadline d) {
        switch (d) {
            case Deadline::ping:
                return ping_due();
            case Deadline::write:
                return write_due();
            case Deadline::inbound:
                return inbound_due();
        }
    }

    // Ping supervision runs beside the writer, so a writer stuck on a station that does not read
    // cannot hold it up: a tick without a Pong since the previous Ping ends the connection here.
    // The first Ping comes at most a second later than the interval; the interval stays.
    void start_ping_clock() {
        const auto interval = core->settings.ping_interval;
        arm(Deadline::ping, batched_deadline(Clock::now() + interval, interval, std::chrono::seconds(10)));
    }

    void ping_due() {
        if (!rules().ping) return;
        if (!pong_seen) {
            kLog.warn("[{}] No Pong received within ping interval — closing dead connection", charge_point_id);
            WsMetrics::get().dead_pong_timeout.inc();
            notify(Ended::dead);
            return;
        }
        pong_seen = false;
        ++pings_owed;
        outbound.wake();
        arm(Deadline::ping, timers.expiry(Deadline::ping) + core->settings.ping_interval);
    }

    // One frame must leave within the write timeout; a station that stops reading is cut off. The
    // write deadline is armed only when it is not, and follows the write running when it passes,
    // so a busy connection does not set and cancel a timer (a reactor lock each) for every frame.
    // It passes on a whole second (up to a second late), beside the Ping ticks: each Ping's timer
    // would otherwise wake its thread once more, only to find the write long done.
    template <class Send>
    asio::awaitable<boost::system::error_code> timed_write(Send send) {
        write.running = true;
        write.started = Clock::now();
        if (!timers.armed(Deadline::write)) watch_write(write.started + core->settings.write_timeout);
        auto ec = co_await send();
        write.running = false;
        if (write.timed_out) ec = asio::error::timed_out;
        co_return ec;
    }

    void watch_write(Clock::time_point due) {
        arm(Deadline::write, batched_deadline(due, core->settings.write_timeout, std::chrono::seconds(1)));
    }

    void write_due() {
        if (!rules().write || !write.running) return;
        const auto due = write.started + core->settings.write_timeout;
        if (Clock::now() < due) return watch_write(due);  // a later write is running
        write.timed_out = true;
        cut_socket();
    }

    // The station's unsent frames passed the bound: it is not reading, so the connection ends
    // even while the writer is stuck in a write.
    void outbound_overflowed() {
        if (!rules().report_end) return;
        kLog.error("[{}] Send error: {}", charge_point_id,
                   fmt::format("more than {} bytes waiting to be sent — closing connection",
                               core->settings.outbound_max_bytes));
        notify(Ended::writer);
    }

    // The only code that writes to the socket.
    asio::awaitable<void> writer() {
        auto self = shared_from_this();
        auto& m = WsMetrics::get();
        start_ping_clock();
        for (bool running = true; running && rules().write;) {
            auto next = co_await outbound.next();
            if (!rules().write) break;
            switch (next.kind) {
                case app::OutboundReceiver::Next::Kind::closed:
                    running = false;
                    break;
                case app::OutboundReceiver::Next::Kind::overflowed:
                    running = false;  // reported by outbound_overflowed()
                    break;
                case app::OutboundReceiver::Next::Kind::text: {
                    log_outbound(next.text);
                    m.outbound_text.inc();
                    auto ec = co_await timed_write([&]() -> asio::awaitable<boost::system::error_code> {
                        auto [e, n] = co_await ws.async_write(asio::buffer(next.text), kTuple);
                        co_return e;
                    });
                    if (ec) {
                        if (rules().report_end) kLog.error("[{}] Send error: {}", charge_point_id, ec.message());
                        running = false;
                    }
                    break;
                }
                case app::OutboundReceiver::Next::Kind::woken:
                    while (running && pings_owed > 0 && rules().write) {
                        --pings_owed;
                        m.outbound_ping.inc();
                        auto ec = co_await timed_write([&]() -> asio::awaitable<boost::system::error_code> {
                            auto [e] = co_await ws.async_ping({}, kTuple);
                            co_return e;
                        });
                        if (ec) {
                            if (rules().report_end) kLog.error("[{}] Ping send error: {}", charge_point_id, ec.message());
                            running = false;
                        }
                    }
                    break;
            }
        }
        outbound = app::OutboundReceiver{};  // later sends fail with "channel closed"; queued texts are dropped
        timers.cancel(Deadline::ping);       // Pings need the writer
        notify(Ended::writer);
    }

    void log_outbound(const std::string& text) const {
        if (!log::enabled(log::Level::info, "ws")) return;
        if (shared::frame_shown_as_is(text))
            kLog.info("[{}] -> {}", charge_point_id, text);
        else
            kLog.info("[{}] -> {}", charge_point_id, shared::frame_for_log(text));
    }

    // The connection ends for its unfinished message: the reader stops at its next wait, and
    // the line says why (once).
    void end_inbound(InboundEnd why) {
        if (!rules().report_end || inbound_end != InboundEnd::none) return;
        inbound_end = why;
        const auto& s = core->settings;
        std::string text;
        switch (why) {
            case InboundEnd::over_total:
                text = fmt::format("messages being read from all stations would pass {} bytes", s.inbound_total_max_bytes);
                break;
            case InboundEnd::over_address:
                text = fmt::format("messages being read from {} would pass {} bytes", peer.address().to_string(),
                                   core->inbound.limits().per_address_max);
                break;
            case InboundEnd::stalled:
                text = fmt::format("an unfinished message got no new bytes for {} ms", s.inbound_stall_timeout.count());
                break;
            case InboundEnd::too_slow:
                text = fmt::format("an unfinished message arrives slower than {} bytes/s", s.inbound_min_bytes_per_second);
                break;
            case InboundEnd::none:
                return;
        }
        kLog.error("[{}] WebSocket error: {} — closing connection", charge_point_id, text);
        notify(Ended::reader);
    }

    // An unfinished message grew to `size` bytes: it must go on growing (the inbound deadline
    // watches it). A message read whole in one piece never gets here.
    void progressed(std::size_t size) {
        const auto now = Clock::now();
        if (!progress.unfinished) progress = {.unfinished = true, .span_start = now, .last_growth = now};
        if (size > progress.seen) {
            progress.span_bytes += size - progress.seen;
            progress.seen = size;
            progress.last_growth = now;
        }
        // Armed once per unfinished message and moved on when it passes: deadlines only move
        // later, so one timer serves the whole message.
        if (!timers.armed(Deadline::inbound)) arm(Deadline::inbound, progress.span_start + core->settings.inbound_stall_timeout);
    }

    // No new bytes within the stall timeout, or fewer than the least rate's worth over a span of
    // it, ends the connection.
    void inbound_due() {
        if (!rules().read || !progress.unfinished) return;
        const auto now = Clock::now();
        const auto& s = core->settings;
        const auto span = s.inbound_stall_timeout;
        if (now - progress.last_growth >= span) return end_inbound(InboundEnd::stalled);
        if (now - progress.span_start >= span) {
            // At most 2^30 bytes/s over a day: the product fits.
            const std::uint64_t required =
                static_cast<std::uint64_t>(s.inbound_min_bytes_per_second) * static_cast<std::uint64_t>(span.count()) / 1000;
            if (progress.span_bytes < required) return end_inbound(InboundEnd::too_slow);
            progress.span_start = now;
            progress.span_bytes = 0;
        }
        arm(Deadline::inbound, std::min(progress.last_growth, progress.span_start) + span);
    }

    // One whole message into `buffer`; a bound (`over_total`, `over_address`) when holding it
    // would pass what all stations or its address may hold and this connection holds the most
    // (the connection then ends; it may come back and send it again).
    asio::awaitable<std::pair<boost::system::error_code, InboundLedger::Charge>> read_message(beast::flat_buffer& buffer) {
        for (bool whole = false; !whole;) {
            auto [ec, n] = co_await ws.async_read_some(buffer, kReadPiece, kTuple);
            if (ec) co_return std::pair{ec, InboundLedger::Charge::ok};
            // The last piece is charged as a whole message: one lock of the ledger for it.
            whole = ws.is_message_done();
            if (auto charged = inbound->charge(buffer.size(), whole); charged != InboundLedger::Charge::ok)
                co_return std::pair{ec, charged};
            if (!whole) progressed(buffer.size());
        }
        progress.unfinished = false;
        co_return std::pair{boost::system::error_code{}, InboundLedger::Charge::ok};
    }

    // What a large message left behind is given back, so an idle station holds little.
    void done_with(beast::flat_buffer& buffer) {
        buffer.consume(buffer.size());
        if (buffer.capacity() > kReadPiece) buffer.shrink_to_fit();
        inbound->release();
        progress.unfinished = false;
    }

    // A failed read ends the reader; the line says why unless another part told it already (a
    // timed-out write is the writer's to report, an inbound bound end_inbound's).
    void report_read_error(boost::system::error_code ec, WsMetrics& m) {
        if (!rules().read || write.timed_out || inbound_end != InboundEnd::none) return;
        if (ec == websocket::error::closed) {
            kLog.info("[{}] Close frame received: {}", charge_point_id, render_close(ws.reason()));
            m.inbound_close.inc();
        } else if (ec != asio::error::eof) {  // end of stream ends the reader silently
            kLog.error("[{}] WebSocket error: {}", charge_point_id, ec.message());
        }
    }

    void watch_control_frames(WsMetrics& m) {
        ws.control_callback([this, &m](websocket::frame_type kind, beast::string_view) {
            switch (kind) {
                case websocket::frame_type::ping:
                    kLog.info("[{}] Ping received", charge_point_id);
                    m.inbound_ping.inc();
                    break;
                case websocket::frame_type::pong:
                    pong_seen = true;
                    kLog.info("[{}] Pong received", charge_point_id);
                    m.inbound_pong.inc();
                    break;
                case websocket::frame_type::close:
                    break;  // reported when the read completes
            }
        });
    }

    // The only code that reads from the socket.
    asio::awaitable<void> reader() {
        auto self = shared_from_this();
        auto& m = WsMetrics::get();
        auto& registry = *core->services.registry;
        watch_control_frames(m);

        beast::flat_buffer buffer;
        while (rules().read) {
            auto [ec, bound] = co_await read_message(buffer);
            if (bound != InboundLedger::Charge::ok) {
                end_inbound(bound == InboundLedger::Charge::over_address ? InboundEnd::over_address : InboundEnd::over_total);
                break;
            }
            if (ec) {
                report_read_error(ec, m);
                break;
            }
            if (!ws.got_text()) {
                kLog.warn("[{}] Binary message received ({} bytes), ignoring", charge_point_id, buffer.size());
                m.inbound_binary.inc();
                done_with(buffer);
                continue;
            }
            // The frame is read here, once (with the codec's nesting limit); the log line, the
            // masking of secrets, the message id and the version's handler all use what it gave.
            const auto frame = shared::InboundFrame::read(
                std::string_view(static_cast<const char*>(buffer.data().data()), buffer.size()));
            log_inbound(frame);
            m.inbound_text.inc();
            if (const auto registered = session.lock()) registered->touch(std::chrono::system_clock::now());
            std::optional<std::string> answer;
            try {
                answer = co_await adapter->handle_frame(frame);
            } catch (const std::exception& e) {
                kLog.error("[{}] Message handling failed: {}", charge_point_id, e.what());
            }
            done_with(buffer);
            if (answer) {
                if (auto sent = reply.send(std::move(*answer)); !sent)
                    kLog.error("[{}] Failed to send response: {}", charge_point_id, refusal_text(sent.error()));
            }
        }
        done_with(buffer);
        registry.unregister(charge_point_id, connection_id);
        adapter.reset();
        reader_running = false;
        notify(Ended::reader);
    }

    void log_inbound(const shared::InboundFrame& frame) const {
        if (!log::enabled(log::Level::info, "ws")) return;
        std::string shown;
        shown.reserve(3 + frame.text.size());
        shown += "<- ";
        if (shared::frame_shown_as_is(frame.text))
            shown += frame.text;
        else
            shown += shared::frame_for_log(frame);
        kLog.with(log::Level::info, shown,
                  {{"cp", charge_point_id},
                   {"unique_id", shared::cut_for_log(frame.unique_id().value_or("unknown"), shared::frame_log_limit())}});
    }
};

void request_shutdown(const std::shared_ptr<ConnectionContext>& ctx) { ctx->request_shutdown(); }

std::string endpoint_text(const tcp::endpoint& ep) {
    const auto addr = ep.address();
    if (addr.is_v6()) return fmt::format("[{}]:{}", addr.to_string(), ep.port());
    return fmt::format("{}:{}", addr.to_string(), ep.port());
}

std::shared_ptr<ConnectionContext> make_connection(std::shared_ptr<ServerCore> core, tcp::socket socket,
                                                   tcp::endpoint peer) {
    return std::make_shared<ConnectionContext>(std::move(core), std::move(socket), peer);
}

std::string open_inbound_account(const std::shared_ptr<ConnectionContext>& ctx) {
    auto& ledger = ctx->core->inbound;
    auto opened = ledger.open(ctx->peer.address().to_string(), [weak = std::weak_ptr(ctx)](InboundLedger::Charge bound) {
        if (auto c = weak.lock())
            asio::post(c->ws.get_executor(), [c, bound] {
                c->end_inbound(bound == InboundLedger::Charge::over_address ? InboundEnd::over_address
                                                                             : InboundEnd::over_total);
            });
    });
    if (opened) {
        ctx->inbound = std::move(*opened);
        return {};
    }
    if (opened.error() == InboundLedger::Charge::over_address)
        return fmt::format("{} station connections from that address are open", ledger.limits().per_address_connections_max);
    return fmt::format("{} station connections are open", ledger.limits().connections_max);
}

asio::awaitable<std::expected<void, std::string>> handle_connection(std::shared_ptr<ConnectionContext> ctx) {
    const auto core = ctx->core;
    const auto peer = ctx->peer;
    const auto& services = core->services;
    kLog.info("New connection from: {}", ctx->peer_text);
    // A stop that came before this task first ran found no operation to cancel.
    if (ctx->shutdown_requested)
        co_return std::unexpected(boost::system::error_code(asio::error::operation_aborted).message());

    // The upgrade. The handshake rules run only on a real upgrade request; anything else is
    // refused by the WebSocket layer itself. The request and its buffer end with the upgrade: an
    // idle station should not hold them.
    HandshakeOutcome hs;
    {
        const auto negotiator = services.adapters->build_negotiator();
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        ctx->ws.next_layer().expires_after(core->settings.handshake_timeout);
        if (auto [ec, n] = co_await http::async_read(ctx->ws.next_layer(), buffer, request, kTuple); ec)
            co_return std::unexpected(ec.message());
        if (websocket::is_upgrade(request)) {
            hs = evaluate_handshake({std::string_view(request.target().data(), request.target().size()),
                                     first_header(request, http::field::sec_websocket_protocol),
                                     first_header(request, http::field::authorization)},
                                    ctx->peer_text, peer.port(), negotiator);
            ctx->ws.set_option(websocket::stream_base::decorator([proto = hs.accepted_subprotocol](websocket::response_type& res) {
                if (proto) res.set(http::field::sec_websocket_protocol, *proto);
            }));
        }
        if (auto [ec] = co_await ctx->ws.async_accept(request, kTuple); ec) co_return std::unexpected(ec.message());
    }
    ctx->ws.next_layer().expires_never();
    ctx->ws.text(true);
    ctx->ws.read_message_max(core->settings.inbound_max_bytes);

    ctx->charge_point_id = hs.charge_point_id.empty() ? fmt::format("CP_{}", peer.port()) : hs.charge_point_id;
    ctx->version = hs.version.value_or(domain::OcppVersion::V16);
    const std::string& cp = ctx->charge_point_id;
    kLog.info("Connected from {} via {}", ctx->peer_text, ctx->version);

    // An id no station could use is refused before anything of it is looked up or stored.
    if (auto fault = domain::charge_point_id_fault(cp)) {
        kLog.warn("[{}] Charge point id refused from {}: {}", cp, ctx->peer_text, *fault);
        co_await ctx->send_close(websocket::close_code::policy_error, fmt::format("Invalid charge point id: {}", *fault));
        co_return std::expected<void, std::string>{};
    }

    if (auto auth = co_await authenticate_charge_point(cp, hs.authorization, core->ws_auth, services.stations.get(),
                                                       services.passwords, core->blocking());
        !auth) {
        kLog.warn("[{}] Authentication failed from {}: {}", cp, ctx->peer_text, auth.error());
        co_await ctx->send_close(websocket::close_code::policy_error, auth.error());
        co_return std::expected<void, std::string>{};
    }

    hs = {};  // the credentials it holds are no longer needed
    auto adapter = services.adapters->create_adapter(ctx->version, cp);
    if (!adapter)
        co_return std::unexpected(fmt::format("No adapter registered for {} — cannot handle connection", ctx->version));

    auto queue = app::make_outbound_queue(core->settings.outbound_max_bytes, [weak = std::weak_ptr(ctx)] {
        if (auto c = weak.lock()) asio::dispatch(c->ws.get_executor(), [c] { c->outbound_overflowed(); });
    });
    const auto outcome = services.registry->register_session(cp, std::move(queue.sender), ctx->version);
    if (const auto* debounced = std::get_if<app::Debounced>(&outcome)) {
        kLog.warn("[{}] Reconnection rejected — debounce active, retry in {}s", cp, debounced->retry_after_seconds);
        const auto reason = fmt::format("Reconnecting too fast, retry in {}s", debounced->retry_after_seconds);
        co_await ctx->send_close(websocket::close_code::try_again_later, reason);
        co_return std::expected<void, std::string>{};
    }
    if (const auto* replaced = std::get_if<app::Replaced>(&outcome)) {
        kLog.warn("[{}] Evicted previous session (was {} since {}, last active {})", cp, replaced->evicted.ocpp_version,
                  shared::format_rfc3339_z(replaced->evicted.connected_since), shared::format_rfc3339_z(replaced->evicted.last_activity));
        if (services.command_sender) services.command_sender->cancel_pending_for(cp);
        publish_disconnected(*core, cp, "Evicted by new connection");
        ctx->connection_id = replaced->connection_id;
        ctx->session = replaced->session;
    } else {
        const auto& registered = std::get<app::Registered>(outcome);
        ctx->connection_id = registered.connection_id;
        ctx->session = registered.session;
    }
    publish_connected(*core, cp, ctx->version, ctx->peer_text);

    ctx->adapter = std::move(adapter);
    ctx->outbound = std::move(queue.receiver);
    ctx->reply = std::move(queue.reply);
    ctx->open();
    if (ctx->shutdown_requested) ctx->notify(Ended::shutdown);  // the stop came during the set-up: close at once

    auto [ec, why] = co_await ctx->ended.async_receive(kTuple);
    if (!ec && why == Ended::shutdown) kLog.info("[{}] Connection closing due to server shutdown", cp);
    ctx->close();
    co_await ctx->reader_ended();

    services.registry->unregister(cp, ctx->connection_id);
    // An evicted connection leaves the station's calls and its live status to the newer session.
    if (!queue.watch.evicted()) {
        if (services.command_sender) services.command_sender->cancel_pending_for(cp);
        publish_disconnected(*core, cp, std::nullopt);
    }
    kLog.info("[{}] Disconnected", cp);
    co_return std::expected<void, std::string>{};
}

}  // namespace velkora::ws
