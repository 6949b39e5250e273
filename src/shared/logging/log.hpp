#pragma once
// Logging facade: one line per record, "message key=value ...". Targets are short module names
// ("ws", "db", "http" ...) that VELKORA_LOG can filter on ("debug" or "ws=debug,db=warn").
#include <fmt/format.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velkora::log {

enum class Level { trace, debug, info, warn, error };

// A key and a value for a structured line. The value is referred to, not copied: it is formatted
// only when the line is written, so a line the filter drops costs no formatting and no allocation.
// Build Fields only as a call argument (the values live until the call returns).
struct Field {
    std::string_view key;
    const void* value;
    void (*append)(std::string& out, const void* value);

    template <typename T>
    Field(std::string_view k, const T& v) : key(k), value(&v), append(&append_value<T>) {}

    void append_to(std::string& out) const { append(out, value); }

private:
    // Texts, the most common values, are copied as they are (what "{}" would write).
    template <typename T>
    static void append_value(std::string& out, const void* v) {
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>)
            out += *static_cast<const T*>(v);
        else
            fmt::format_to(std::back_inserter(out), "{}", *static_cast<const T*>(v));
    }
};

using Fields = std::initializer_list<Field>;

// Installs the console logger; the filter comes from VELKORA_LOG (unset or malformed: info).
void init_from_env();
// Applies a filter text such as "debug" or "ws=debug,db=warn"; returns false (and keeps info) when malformed.
bool set_filter(std::string_view filter);

// text: "2026-12-15T10:48:07.870111Z info  target: message key=value"; json: one object a line,
// {"timestamp":"...","level":"info","target":"...","message":"...","fields":{"key":"value"}}.
enum class Format { text, json };
void set_format(Format format);
// The configured level (a filter text such as "warn") and format ("json" in any case, else
// text). A well-formed VELKORA_LOG stays in force over the configured level; a malformed level
// keeps the filter as it is. Returns false when the level was not applied for being malformed.
bool configure(std::string_view level, std::string_view format);

// Lock-free; callers test it before building a line, so a filtered line costs this test only.
bool enabled(Level level, std::string_view target = {});
// Hands the line to the log writer thread (which batches the writes to stderr); warnings and errors
// wait until their line is written, so what precedes a failure is never lost. The message and the
// field values are written with their control characters escaped (log_text.hpp), in both formats.
void write(Level level, std::string_view target, std::string_view message, Fields fields = {});
// As write, with the message formatted straight into the line (no string of its own).
void vwrite(Level level, std::string_view target, fmt::string_view format, fmt::format_args args);
// Waits until every line written before this call has reached stderr.
void flush();

// A record as a test sees it.
struct Record {
    Level level;
    std::string target;
    std::string message;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string line() const;  // message plus " key=value" pairs
};

// Captures every record written while it lives (for tests); nests.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Record> records() const;
    // True when some record's message contains `text`.
    bool contains(std::string_view text) const;
    bool contains(Level level, std::string_view text) const;

    struct State;  // defined in log.cpp

private:
    friend void write(Level, std::string_view, std::string_view, Fields);
    State* state_;
};

template <typename... A>
void trace(fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::trace)) vwrite(Level::trace, {}, f, fmt::make_format_args(a...));
}
template <typename... A>
void debug(fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::debug)) vwrite(Level::debug, {}, f, fmt::make_format_args(a...));
}
template <typename... A>
void info(fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::info)) vwrite(Level::info, {}, f, fmt::make_format_args(a...));
}
template <typename... A>
void warn(fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::warn)) vwrite(Level::warn, {}, f, fmt::make_format_args(a...));
}
template <typename... A>
void error(fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::error)) vwrite(Level::error, {}, f, fmt::make_format_args(a...));
}

// A logger bound to a target, for modules that filter separately.
class Logger {
public:
    explicit constexpr Logger(std::string_view target) : target_(target) {}

    template <typename... A>
    void trace(fmt::format_string<A...> f, A&&... a) const { emit(Level::trace, f, std::forward<A>(a)...); }
    template <typename... A>
    void debug(fmt::format_string<A...> f, A&&... a) const { emit(Level::debug, f, std::forward<A>(a)...); }
    template <typename... A>
    void info(fmt::format_string<A...> f, A&&... a) const { emit(Level::info, f, std::forward<A>(a)...); }
    template <typename... A>
    void warn(fmt::format_string<A...> f, A&&... a) const { emit(Level::warn, f, std::forward<A>(a)...); }
    template <typename... A>
    void error(fmt::format_string<A...> f, A&&... a) const { emit(Level::error, f, std::forward<A>(a)...); }

    // Structured form: a fixed message with key=value fields.
    void with(Level level, std::string_view message, Fields fields) const {
        if (enabled(level, target_)) write(level, target_, message, fields);
    }

private:
    template <typename... A>
    void emit(Level level, fmt::format_string<A...> f, A&&... a) const {
        if (enabled(level, target_)) vwrite(level, target_, f, fmt::make_format_args(a...));
    }
    std::string_view target_;
};

}  // namespace velkora::log
