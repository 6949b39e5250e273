#include "shared/logging/log.hpp"

#include "shared/json/write.hpp"
#include "shared/logging/log_text.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace velkora::log {
namespace {

struct Filter {
    Level default_level = Level::info;
    std::map<std::string, Level, std::less<>> targets;
};

// The filter in force, read without a lock on every log call. A replaced filter is kept (filters
// change a handful of times in a process), so a reader never sees freed memory.
std::mutex g_filters_mutex;
std::vector<std::unique_ptr<const Filter>>& kept_filters() {
    static auto* kept = new std::vector<std::unique_ptr<const Filter>>();  // outlives every logging thread
    return *kept;
}
std::atomic<const Filter*> g_filter{nullptr};  // none set yet: info for every target
std::atomic<Level> g_min_level{Level::info};  // lowest level any target lets through
std::atomic<Format> g_format{Format::text};

Level threshold_for(const Filter* f, std::string_view target) {
    if (!f) return Level::info;
    if (!target.empty() && !f->targets.empty())
        if (auto it = f->targets.find(target); it != f->targets.end()) return it->second;
    return f->default_level;
}

std::mutex g_capture_mutex;
std::vector<Capture*> g_captures;
std::atomic<int> g_capture_count{0};  // read on every call without taking the mutex

std::optional<Level> parse_level(std::string_view s) {
    std::string lower(s);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "trace") return Level::trace;
    if (lower == "debug") return Level::debug;
    if (lower == "info") return Level::info;
    if (lower == "warn" || lower == "warning") return Level::warn;
    if (lower == "error") return Level::error;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::optional<Filter> parse_filter(std::string_view text) {
    Filter f;
    text = trim(text);
    if (text.empty()) return std::nullopt;
    while (!text.empty()) {
        auto comma = text.find(',');
        auto item = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (item.empty()) return std::nullopt;
        auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            auto level = parse_level(item);
            if (!level) return std::nullopt;
            f.default_level = *level;
        } else {
            auto target = trim(item.substr(0, eq));
            auto level = parse_level(trim(item.substr(eq + 1)));
            if (target.empty() || !level) return std::nullopt;
            f.targets[std::string(target)] = *level;
        }
    }
    return f;
}

std::string_view level_name(Level l) {
    switch (l) {
        case Level::trace: return "trace";
        case Level::debug: return "debug";
        case Level::info: return "info ";
        case Level::warn: return "warning";
        case Level::error: return "error";
    }
    return "info ";
}

std::string_view level_color(Level l) {
    switch (l) {
        case Level::trace: return "\033[37m";
        case Level::debug: return "\033[36m";
        case Level::info: return "\033[32m";
        case Level::warn: return "\033[33m\033[1m";
        case Level::error: return "\033[31m\033[1m";
    }
    return "";
}

bool stderr_wants_color() {
    if (!::isatty(STDERR_FILENO)) return false;
    const char* term = std::getenv("TERM");
    return term && *term && std::string_view(term) != "dumb";
}

std::string_view json_level_name(Level l) {
    switch (l) {
        case Level::trace: return "trace";
        case Level::debug: return "debug";
        case Level::info: return "info";
        case Level::warn: return "warn";
        case Level::error: return "error";
    }
    return "info";
}

// "2026-12-15T10:48:07.870111Z": the date and time change once a second, so each thread formats
// them once per second.
void append_timestamp(std::string& out) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    thread_local std::time_t cached_second = -1;
    thread_local char cached_text[24];
    if (seconds != cached_second) {
        std::tm tm{};
        ::gmtime_r(&seconds, &tm);
        std::strftime(cached_text, sizeof cached_text, "%Y-%m-%dT%H:%M:%S", &tm);
        cached_second = seconds;
    }
    // ".870111Z", written by hand: every line has one.
    char fraction[8] = {'.', '0', '0', '0', '0', '0', '0', 'Z'};
    auto rest = micros % 1'000'000;
    for (int i = 6; i > 0 && rest > 0; --i, rest /= 10) fraction[i] = static_cast<char>('0' + rest % 10);
    out += std::string_view(cached_text);
    out.append(fraction, sizeof fraction);
}

// "2026-12-15T10:48:07.870111Z info  " (the level colored on a terminal).
void begin_line(std::string& out, Level level) {
    static const bool color = stderr_wants_color();
    append_timestamp(out);
    out += ' ';
    if (color) out += level_color(level);
    out += level_name(level);
    if (color) out += "\033[m";
    out += ' ';
}

// The text line up to its message: "<timestamp> <level> target: ".
void begin_text_line(std::string& out, Level level, std::string_view target) {
    begin_line(out, level);
    if (!target.empty()) {
        out += target;
        out += ": ";
    }
}

std::string json_line(Level level, std::string_view target, std::string_view message, Fields fields) {
    std::string line;
    line.reserve(96 + target.size() + message.size() + 32 * fields.size());
    line += R"({"timestamp":")";
    append_timestamp(line);
    line += R"(","level":")";
    line += json_level_name(level);
    line += '"';
    if (!target.empty()) {
        line += R"(,"target":)";
        shared::json::append_quoted(line, target);
    }
    line += R"(,"message":)";
    append_line_json(line, message);
    if (fields.size() != 0) {
        line += R"(,"fields":{)";
        std::string value;
        bool first = true;
        for (const auto& f : fields) {
            if (!std::exchange(first, false)) line += ',';
            shared::json::append_quoted(line, f.key);
            line += ':';
            value.clear();
            f.append_to(value);
            append_line_json(line, value);
        }
        line += '}';
    }
    line += "}\n";
    return line;
}

// Writes a log that goes to a regular file back to the disk as it grows, a piece at a time, and
// drops the written pages from the page cache. Left to the kernel, the file's pages are written
// back together once the oldest has been dirty for its expiry time (30 s by default): a burst of
// hundreds of MiB under load, behind which every data sync on the same disk (the database's WAL)
// waits for up to a few hundred milliseconds. Here at most two pieces are in flight at a time, and
// the log thread (never a runtime thread) waits for the older one, unless lines pile up meanwhile
// (a slow disk): then it only starts the writeback, so the queue never fills for it. A pipe or a
// terminal is left alone. The kernel still writes back the unfinished last piece as before, so a
// crash loses no more.
class FileWriteback {
public:
    // After each write of a batch to stderr; waits for a piece's writeback only while `may_wait()`.
    template <class MayWait>
    void wrote(MayWait may_wait) {
        struct stat st {};
        if (::fstat(STDERR_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) {
            file_ = false;
            return;
        }
        // Another file on stderr, or this one cut short (a rotation): start again from its end.
        if (!file_ || st.st_dev != dev_ || st.st_ino != ino_ || st.st_size < next_) {
            file_ = true;
            dev_ = st.st_dev;
            ino_ = st.st_ino;
            next_ = st.st_size - st.st_size % kPiece;
            waited_ = next_;
        }
        while (st.st_size - next_ >= kPiece) {
            while (next_ - waited_ >= kInFlight * kPiece && may_wait()) {
                // Nothing to do with a failure: the kernel writes the pages back in its own time.
                ::sync_file_range(STDERR_FILENO, waited_, kPiece,
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
                waited_ += kPiece;
                // From a little further back: the cache drops only whole folios, and a large one
                // may reach over a piece's start.
                const off_t from = std::max<off_t>(0, waited_ - kDropBehind);
                ::posix_fadvise(STDERR_FILENO, from, waited_ - from, POSIX_FADV_DONTNEED);
            }
            ::sync_file_range(STDERR_FILENO, next_, kPiece, SYNC_FILE_RANGE_WRITE);
            next_ += kPiece;
        }
    }

private:
    static constexpr off_t kPiece = 256 * 1024;
    static constexpr off_t kInFlight = 2;
    static constexpr off_t kDropBehind = 4 * 1024 * 1024;

    bool file_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    off_t next_ = 0;    // the first byte whose writeback has not been started
    off_t waited_ = 0;  // the first byte whose writeback has not been waited for
};

// Writes the lines of all threads to stderr from one thread of its own, a batch per write, so a
// runtime thread never waits on a pipe or a disk, nor on another thread's write. A line is pushed
// onto a lock-free list: under load no two logging threads meet on a lock, and only the push that
// finds the list empty wakes the log thread. The queue is bounded: past it a writer waits for the
// log thread (nothing is dropped).
class LineWriter {
public:
    static LineWriter& get() {
        static auto* writer = new LineWriter();  // never destroyed: threads may log until exit
        return *writer;
    }

    void push(std::string line, bool wait_written) {
        if (!started_.load(std::memory_order_acquire)) {
            std::lock_guard lock(mutex_);
            if (!started_.load(std::memory_order_relaxed)) start();
        }
        if (pending_bytes_.load(std::memory_order_relaxed) >= kMaxPendingBytes) {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] { return pending_bytes_.load(std::memory_order_relaxed) < kMaxPendingBytes; });
        }
        pending_bytes_.fetch_add(line.size(), std::memory_order_relaxed);
        bool written = false;  // set by the log thread under the mutex
        auto* node = new Node{std::move(line), nullptr, wait_written ? &written : nullptr};
        Node* head = head_.load(std::memory_order_relaxed);
        do {
            node->next = head;
        } while (!head_.compare_exchange_weak(head, node, std::memory_order_seq_cst, std::memory_order_relaxed));
        // A log thread between two batches of a busy stretch looks again by itself.
        if (wait_written || (head == nullptr && sleeping_.load())) {
            std::unique_lock lock(mutex_);
            if (wait_written) urgent_ = true;
            ready_.notify_one();
            if (wait_written) written_cv_.wait(lock, [&] { return written; });
        }
    }

    // Returns once every line pushed before the call is written.
    void flush() {
        if (started_.load(std::memory_order_acquire)) push(std::string(), true);
    }

private:
    static constexpr std::size_t kMaxPendingBytes = 16 * 1024 * 1024;
    static constexpr auto kGather = std::chrono::milliseconds(20);

    struct Node {
        std::string line;
        Node* next;
        bool* written;  // a waiting writer's flag
    };

    LineWriter() {
        // A forked child has no log thread: it starts its own, without the parent's queued lines.
        ::pthread_atfork([] { get().mutex_.lock(); }, [] { get().mutex_.unlock(); },
                         [] {
                             auto& w = get();
                             w.head_.store(nullptr);  // the parent's lines are left unfreed
                             w.pending_bytes_.store(0);
                             w.started_.store(false);
                             w.mutex_.unlock();
                         });
    }

    void start() {
        started_.store(true, std::memory_order_release);
        std::thread([this] { run(); }).detach();
        static const bool registered = [] { return std::atexit([] { get().flush(); }) == 0; }();
        (void)registered;
    }

    void run() {
        ::pthread_setname_np(::pthread_self(), "log-writer");  // for a profiler or /proc/<pid>/task
        std::string out;
        for (;;) {
            Node* taken = head_.exchange(nullptr, std::memory_order_acquire);
            if (!taken) {
                // Announced before looking once more, so a push either sees it or is seen (both
                // sequentially consistent).
                sleeping_.store(true);
                if (head_.load() == nullptr) {
                    std::unique_lock lock(mutex_);
                    ready_.wait(lock, [&] { return head_.load(std::memory_order_acquire) != nullptr; });
                    // Woken by a line nobody waits for, the thread lets the lines of the next moment
                    // join it: a trickle (thousands of stations' pongs) then costs a wake a batch,
                    // not a few a line. A line that is waited for ends the wait at once.
                    sleeping_.store(false);
                    ready_.wait_for(lock, kGather, [&] { return urgent_; });
                    urgent_ = false;
                }
                sleeping_.store(false);
                continue;
            }
            // The list holds the newest line first.
            Node* oldest = nullptr;
            std::size_t bytes = 0;
            while (taken) {
                bytes += taken->line.size();
                Node* next = taken->next;
                taken->next = oldest;
                oldest = taken;
                taken = next;
            }
            out.clear();
            for (const Node* n = oldest; n; n = n->next) out += n->line;
            pending_bytes_.fetch_sub(bytes, std::memory_order_relaxed);
            write_all(out);
            {
                // Under the mutex, so a writer checking its flag or the room cannot miss the wake.
                std::lock_guard lock(mutex_);
                for (const Node* n = oldest; n; n = n->next)
                    if (n->written) *n->written = true;
                written_cv_.notify_all();
                room_.notify_all();
            }
            while (oldest) delete std::exchange(oldest, oldest->next);
            if (out.capacity() > (1u << 20)) out.shrink_to_fit();
            // After the waiting writers are woken: none of them waits for the disk.
            writeback_.wrote([&] { return pending_bytes_.load(std::memory_order_relaxed) < kMaxPendingBytes / 4; });
        }
    }

    static void write_all(std::string_view text) {
        while (!text.empty()) {
            const auto n = ::write(STDERR_FILENO, text.data(), text.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return;  // nowhere to report it
            }
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    FileWriteback writeback_;           // the log thread's alone
    std::atomic<Node*> head_{nullptr};  // the newest line
    std::atomic<std::size_t> pending_bytes_{0};
    std::atomic<bool> started_{false};
    std::atomic<bool> sleeping_{true};  // the log thread waits to be woken
    bool urgent_ = false;                 // under mutex_: a pushed line is waited for
    std::mutex mutex_;                    // for sleeping and waking only
    std::condition_variable ready_;       // lines are waiting
    std::condition_variable room_;        // the queue has room again
    std::condition_variable written_cv_;  // a waiting writer's line is written
};

}  // namespace

struct Capture::State {
    mutable std::mutex mutex;
    std::vector<Record> records;
};

void init_from_env() {
    const char* env = std::getenv("VELKORA_LOG");
    set_filter(env ? env : "info");
}

bool set_filter(std::string_view text) {
    auto parsed = parse_filter(text);
    bool ok = parsed.has_value();
    Filter f = ok ? std::move(*parsed) : Filter{};
    Level min = f.default_level;
    for (auto& [_, l] : f.targets) min = std::min(min, l);
    {
        std::lock_guard lock(g_filters_mutex);
        auto& kept = kept_filters();
        kept.push_back(std::make_unique<const Filter>(std::move(f)));
        g_filter.store(kept.back().get(), std::memory_order_release);
    }
    g_min_level.store(min, std::memory_order_relaxed);
    return ok;
}

void set_format(Format format) { g_format.store(format, std::memory_order_relaxed); }

bool configure(std::string_view level, std::string_view format) {
    std::string lower(trim(format));
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    set_format(lower == "json" ? Format::json : Format::text);
    if (const char* env = std::getenv("VELKORA_LOG"); env && parse_filter(env)) return set_filter(env);
    if (!parse_filter(level)) return false;
    return set_filter(level);
}

bool enabled(Level level, std::string_view target) {
    if (g_capture_count.load(std::memory_order_acquire) > 0) return true;  // tests see everything
    if (level < g_min_level.load(std::memory_order_relaxed)) return false;
    return level >= threshold_for(g_filter.load(std::memory_order_acquire), target);
}

std::string Record::line() const {
    std::string out = message;
    for (auto& [k, v] : fields) {
        out += ' ';
        out += k;
        out += '=';
        out += v;
    }
    return out;
}

void write(Level level, std::string_view target, std::string_view message, Fields fields) {
    if (g_capture_count.load(std::memory_order_acquire) > 0) {
        Record rec{level, std::string(target), std::string(message), {}};
        for (const auto& f : fields) {
            std::string value;
            f.append_to(value);
            rec.fields.emplace_back(std::string(f.key), std::move(value));
        }
        std::lock_guard lock(g_capture_mutex);
        for (auto* c : g_captures) {
            std::lock_guard l2(c->state_->mutex);
            c->state_->records.push_back(rec);
        }
    }
    if (level < threshold_for(g_filter.load(std::memory_order_acquire), target)) return;
    if (g_format.load(std::memory_order_relaxed) == Format::json) {
        LineWriter::get().push(json_line(level, target, message, fields), level >= Level::warn);
        return;
    }
    std::string line;
    line.reserve(64 + target.size() + message.size() + 32 * fields.size());
    begin_text_line(line, level, target);
    append_line_text(line, message);
    for (const auto& f : fields) {
        line += ' ';
        line += f.key;
        line += '=';
        const auto value_at = line.size();
        f.append_to(line);
        escape_line_text(line, value_at);
    }
    line += '\n';
    LineWriter::get().push(std::move(line), level >= Level::warn);
}

void vwrite(Level level, std::string_view target, fmt::string_view format, fmt::format_args args) {
    // Captures and JSON lines need the message on its own.
    if (g_capture_count.load(std::memory_order_acquire) > 0 || g_format.load(std::memory_order_relaxed) == Format::json) {
        write(level, target, fmt::vformat(format, args));
        return;
    }
    if (level < threshold_for(g_filter.load(std::memory_order_acquire), target)) return;
    std::string line;
    line.reserve(160 + target.size() + format.size());
    begin_text_line(line, level, target);
    const auto message_at = line.size();
    fmt::vformat_to(std::back_inserter(line), format, args);
    escape_line_text(line, message_at);
    line += '\n';
    LineWriter::get().push(std::move(line), level >= Level::warn);
}

void flush() { LineWriter::get().flush(); }

Capture::Capture() : state_(new State) {
    std::lock_guard lock(g_capture_mutex);
    g_captures.push_back(this);
    g_capture_count.fetch_add(1, std::memory_order_release);
}

Capture::~Capture() {
    {
        std::lock_guard lock(g_capture_mutex);
        std::erase(g_captures, this);
        g_capture_count.fetch_sub(1, std::memory_order_release);
    }
    delete state_;
}

std::vector<Record> Capture::records() const {
    std::lock_guard lock(state_->mutex);
    return state_->records;
}

bool Capture::contains(std::string_view text) const {
    std::lock_guard lock(state_->mutex);
    return std::ranges::any_of(state_->records, [&](const Record& r) { return r.line().find(text) != std::string::npos; });
}

bool Capture::contains(Level level, std::string_view text) const {
    std::lock_guard lock(state_->mutex);
    return std::ranges::any_of(state_->records, [&](const Record& r) {
        return r.level == level && r.line().find(text) != std::string::npos;
    });
}

}  // namespace velkora::log
