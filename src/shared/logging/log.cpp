#include "shared/logging/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace velkora::log {
namespace {

struct Filter {
    Level default_level = Level::info;
    std::map<std::string, Level, std::less<>> targets;
};

std::shared_mutex g_filter_mutex;
Filter g_filter;
std::atomic<Level> g_min_level{Level::info};  // lowest level any target lets through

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

spdlog::level::level_enum to_spd(Level l) {
    switch (l) {
        case Level::trace: return spdlog::level::trace;
        case Level::debug: return spdlog::level::debug;
        case Level::info: return spdlog::level::info;
        case Level::warn: return spdlog::level::warn;
        case Level::error: return spdlog::level::err;
    }
    return spdlog::level::info;
}

std::shared_ptr<spdlog::logger> console() {
    static std::shared_ptr<spdlog::logger> logger = [] {
        auto l = spdlog::stderr_color_mt("velkora");
        l->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%-5l%$ %v", spdlog::pattern_time_type::utc);
        l->set_level(spdlog::level::trace);
        return l;
    }();
    return logger;
}

}  // namespace

struct Capture::State {
    mutable std::mutex mutex;
    std::vector<Record> records;
};

void init_from_env() {
    const char* env = std::getenv("VELKORA_LOG");
    set_filter(env ? env : "info");
    console();
}

bool set_filter(std::string_view text) {
    auto parsed = parse_filter(text);
    bool ok = parsed.has_value();
    Filter f = ok ? std::move(*parsed) : Filter{};
    Level min = f.default_level;
    for (auto& [_, l] : f.targets) min = std::min(min, l);
    {
        std::unique_lock lock(g_filter_mutex);
        g_filter = std::move(f);
    }
    g_min_level.store(min, std::memory_order_relaxed);
    return ok;
}

bool enabled(Level level, std::string_view target) {
    if (g_capture_count.load(std::memory_order_acquire) > 0) return true;  // tests see everything
    if (level < g_min_level.load(std::memory_order_relaxed)) return false;
    std::shared_lock lock(g_filter_mutex);
    if (!target.empty()) {
        if (auto it = g_filter.targets.find(target); it != g_filter.targets.end()) return level >= it->second;
    }
    return level >= g_filter.default_level;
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
    Record rec{level, std::string(target), std::string(message), {}};
    for (auto& f : fields) rec.fields.emplace_back(std::string(f.key), f.value);
    {
        std::lock_guard lock(g_capture_mutex);
        for (auto* c : g_captures) {
            std::lock_guard l2(c->state_->mutex);
            c->state_->records.push_back(rec);
        }
    }
    bool pass;
    {
        std::shared_lock lock(g_filter_mutex);
        Level threshold = g_filter.default_level;
        if (!target.empty())
            if (auto it = g_filter.targets.find(target); it != g_filter.targets.end()) threshold = it->second;
        pass = level >= threshold;
    }
    if (!pass) return;
    if (target.empty())
        console()->log(to_spd(level), "{}", rec.line());
    else
        console()->log(to_spd(level), "{}: {}", target, rec.line());
}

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
