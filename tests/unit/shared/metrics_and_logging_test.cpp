/*
 * Exercises the metrics registry, the logger and the coroutine runtime through their public calls.
 * The logging tests that look at real output set the filter, flush what is still queued, send
 * stderr to a file, log, and then read that file back. Filter and format are shared by the whole
 * process, so tests that change them set "info" and text again afterwards. The runtime tests start
 * a coroutine on one executor and hand its blocking jobs to a separate pool with a single thread.
 */
#include "shared/metrics/metrics.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"
#include "shared/logging/log_text.hpp"
#include "support/stderr_file.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace m = velkora::shared::metrics;
namespace lg = velkora::log;

TEST(Metrics, RendersCountersGaugesAndHistograms) {
    m::Registry r;
    r.describe("requests_total", m::Kind::counter, "Requests");
    r.counter("requests_total", {{"method", "GET"}}).inc();
    // The same name and labels lead to the same series, so 1 and 2 add up to the 3 rendered below.
    r.counter("requests_total", {{"method", "GET"}}).inc(2);
    r.gauge("connected").set(3);
    // Buckets are cumulative: 0.5 lies above the bound 0.1 and below 1, so the buckets read 0, 1
    // and, for +Inf, 1.
    r.histogram("latency_seconds", {}, {0.1, 1}).observe(0.5);
    auto text = r.render();
    EXPECT_NE(text.find("# HELP requests_total Requests\n# TYPE requests_total counter\n"), std::string::npos);
    EXPECT_NE(text.find("requests_total{method=\"GET\"} 3\n"), std::string::npos);
    EXPECT_NE(text.find("connected 3\n"), std::string::npos);
    EXPECT_NE(text.find("latency_seconds_bucket{le=\"0.1\"} 0\n"), std::string::npos);
    EXPECT_NE(text.find("latency_seconds_bucket{le=\"1\"} 1\n"), std::string::npos);
    EXPECT_NE(text.find("latency_seconds_bucket{le=\"+Inf\"} 1\n"), std::string::npos);
    EXPECT_NE(text.find("latency_seconds_count 1\n"), std::string::npos);
    EXPECT_EQ(r.counter_value("requests_total", {{"method", "GET"}}), 3);
}

TEST(Logging, FilterTextsAndCapture) {
    struct Case { const char* filter; bool ok; };
    // A filter is a default level, a list of target=level pairs, or both. An unknown level, a
    // target without a level, an empty text and a lone comma are refused.
    for (auto c : {Case{"debug", true}, Case{"ws=debug,db=warn", true}, Case{"info,ws=trace", true},
                   Case{"loud", false}, Case{"ws=", false}, Case{"", false}, Case{",", false}}) {
        EXPECT_EQ(lg::set_filter(c.filter), c.ok) << c.filter;
    }
    // The last filter accepted above, "info,ws=trace", would otherwise still be in force.
    lg::set_filter("info");
    lg::Capture cap;
    lg::Logger("ws").with(lg::Level::warn, "Connection refused", {{"ip", "127.0.0.1"}, {"count", 3}});
    lg::info("Hello {}", "there");
    // Fields follow the message as name=value, in the order they were given.
    EXPECT_TRUE(cap.contains(lg::Level::warn, "Connection refused ip=127.0.0.1 count=3"));
    EXPECT_TRUE(cap.contains("Hello there"));
}

namespace {

// Counts how often a line formats it.
struct Counted {
    // A pointer, so that copies made on the way to the formatter still count into the caller's one
    // int.
    int* formatted;
};

}  // namespace

// Takes its format parsing from the int formatter and prints the count after raising it, so the
// first formatting writes 1.
template <>
struct fmt::formatter<Counted> : fmt::formatter<int> {
    auto format(const Counted& c, fmt::format_context& ctx) const {
        // The const reference fixes the pointer but not the int behind it, so the count can be
        // raised here.
        return fmt::formatter<int>::format(++*c.formatted, ctx);
    }
};

TEST(Logging, LineBelowTheFilterFormatsNothing) {
    // The entry for "db" overrides the default: a db warning is dropped although warnings pass
    // elsewhere.
    ASSERT_TRUE(lg::set_filter("warn,db=error"));
    int formatted = 0;
    const Counted value{&formatted};
    const lg::Logger ws("ws");
    const lg::Logger db("db");
    // The five calls below cover structured and formatted lines, with and without a logger. Each
    // has to test the level before it touches its arguments, or the count leaves zero.
    ws.with(lg::Level::info, "Structured", {{"value", value}, {"other", value}});
    ws.info("Formatted {}", value);
    db.warn("Formatted {}", value);
    db.with(lg::Level::warn, "Structured", {{"value", value}});
    lg::debug("Formatted {}", value);
    EXPECT_EQ(formatted, 0);
    EXPECT_FALSE(lg::enabled(lg::Level::info, "ws"));
    EXPECT_FALSE(lg::enabled(lg::Level::warn, "db"));
    EXPECT_TRUE(lg::enabled(lg::Level::warn, "ws"));

    ws.with(lg::Level::warn, "Structured", {{"value", value}});  // through the filter: formatted once
    EXPECT_EQ(formatted, 1);
    lg::flush();
    lg::set_filter("info");
}

using velkora::test::StderrToFile;

// Lines from several threads reach stderr whole, each thread's in its order, in the usual form.
TEST(Logging, LinesReachStderrWholeAndInOrder) {
    lg::set_filter("info");
    // Lines still queued from earlier tests go to the old stderr and not into the file opened
    // next.
    lg::flush();
    StderrToFile err("velkora-log");
    ASSERT_TRUE(err.ok());
    constexpr int kThreads = 4, kLines = 2000;
    {
        // A jthread joins when it is destroyed, so the end of this block waits for all the
        // threads, and the error after it is logged last.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                const lg::Logger log("bench");
                for (int i = 0; i < kLines; ++i) log.with(lg::Level::info, "Line", {{"thread", t}, {"seq", i}});
            });
    }
    lg::Logger("bench").error("Last {}", "line");  // an error is written before the call returns
    // No flush is needed before this: the error took the info lines queued ahead of it along.
    err.restore();

    std::ifstream in(err.path());
    // Anchored at both ends, so a torn line or two lines run together do not match and are missing
    // from the count of 8000.
    const std::regex form(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z info  bench: Line thread=(\d) seq=(\d+)$)");
    // Holds, for each thread, the sequence number its next line must carry. Lines of different
    // threads may mix freely.
    std::vector<int> next(kThreads, 0);
    std::string line, last;
    int lines = 0;
    while (std::getline(in, line)) {
        last = line;
        std::smatch m;
        if (!std::regex_match(line, m, form)) continue;
        const int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]) << line;
        // Taken from the line just read and not merely incremented, so one lost line gives one
        // failure and not one for every line after it.
        next[t] = std::stoi(m[2]) + 1;
        ++lines;
    }
    EXPECT_EQ(lines, kThreads * kLines);
    EXPECT_TRUE(last.ends_with(" error bench: Last line")) << last;
}

// Each line's time is the moment it was written, to the microsecond.
TEST(Logging, ALineCarriesTheTimeItWasWritten) {
    lg::set_filter("info");
    lg::flush();
    StderrToFile err("velkora-log-time");
    ASSERT_TRUE(err.ok());
    using namespace std::chrono;
    // The clock just before and just after each call. The index is the number the line prints,
    // which is how a line finds its window again.
    std::vector<std::pair<std::int64_t, std::int64_t>> windows;
    for (int i = 0; i < 200; ++i) {
        // Cut to whole microseconds like the printed time, so the two bounds can be compared
        // without any slack.
        const auto before = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        lg::Logger("clock").info("Tick {}", i);
        const auto after = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        windows.emplace_back(before, after);
    }
    lg::flush();
    err.restore();

    std::ifstream in(err.path());
    const std::regex form(R"(^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{6})Z info  clock: Tick (\d+)$)");
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, form)) continue;
        std::tm tm{};
        // A tm counts years from 1900 and months from zero: 2026-12 becomes 126 and 11.
        tm.tm_year = std::stoi(m[1]) - 1900;
        tm.tm_mon = std::stoi(m[2]) - 1;
        tm.tm_mday = std::stoi(m[3]);
        tm.tm_hour = std::stoi(m[4]);
        tm.tm_min = std::stoi(m[5]);
        tm.tm_sec = std::stoi(m[6]);
        // timegm reads the fields as UTC, which the trailing Z calls for; mktime would shift them
        // by the local zone. The fraction has exactly six digits, so it is a count of microseconds
        // already: 12.000345 seconds gives 12,000,000 + 345.
        const std::int64_t at = static_cast<std::int64_t>(::timegm(&tm)) * 1'000'000 + std::stoll(m[7]);
        // Uses at(), so a tick number outside the 200 windows throws and does not read past the
        // vector.
        const auto [before, after] = windows.at(std::stoul(m[8]));
        EXPECT_LE(before, at) << line;
        EXPECT_LE(at, after) << line;
        ++lines;
    }
    EXPECT_EQ(lines, 200);
}

// A log on a regular file is written back and dropped from the page cache as it grows, while every
// line still lands whole and in order: the early part of a long log is no longer in memory. The
// threads flush now and then, as a steady load would: a queue of several MiB written in a rush
// is handed to the kernel without waiting.
TEST(Logging, ALongLogOnAFileIsWrittenBackAsItGrowsWithEveryLineInOrder) {
    lg::set_filter("info");
    lg::flush();
    StderrToFile err("velkora-writeback");
    ASSERT_TRUE(err.ok());
    constexpr int kThreads = 4, kLines = 30000;  // about 8 MiB
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                const lg::Logger log("bench");
                for (int i = 0; i < kLines; ++i) {
                    log.with(lg::Level::info, "Line", {{"thread", t}, {"seq", i}});
                    // True for i = 999, 1999 and so on up to 29999, so each thread flushes 30
                    // times.
                    if (i % 1000 == 999) lg::flush();
                }
            });
    }
    // Everything has to be handed over before the file is measured; lines still queued would be
    // missing from its size.
    lg::flush();
    err.restore();

    struct statfs fs {};
    ASSERT_EQ(::statfs(err.path().c_str(), &fs), 0);
    const bool tmpfs = fs.f_type == 0x01021994;  // TMPFS_MAGIC: every page stays in memory
    const int fd = ::open(err.path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::size_t size = std::filesystem::file_size(err.path());
    // Half the file, rounded down to a whole page, because mincore answers page by page. With
    // 8,000,000 bytes and 4096-byte pages, half is 4,000,000, the remainder 2304, and 3,997,696
    // bytes or 976 pages are looked at. The second half is left out, as the newest part of the log
    // may still be in memory.
    const std::size_t half = size / 2 - size / 2 % static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Mapping the file does not read it, so the pages found resident are those the logging left
    // behind.
    void* map = ::mmap(nullptr, half, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    // mincore fills one byte for each page of the range, so the vector must have exactly that
    // many.
    std::vector<unsigned char> resident(half / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
    ASSERT_EQ(::mincore(map, half, resident.data()), 0);
    ::munmap(map, half);
    ::close(fd);
    // Only the lowest bit of each byte says whether the page is resident; the others carry no
    // promise and are masked off.
    const auto in_memory = std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
    // Looked at before the file is read back below, which brings its pages in again.
    if (!tmpfs) {
        // Allows for a few stragglers: of 976 pages, fewer than 97 may still be in memory.
        EXPECT_LT(in_memory, static_cast<long>(resident.size() / 10)) << in_memory << " of " << resident.size();
    }

    std::ifstream in(err.path());
    std::vector<int> next(kThreads, 0);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        const auto at = line.find(" info  bench: Line thread=");
        ASSERT_NE(at, std::string::npos) << line;
        // The text searched for is 26 characters long, so the thread digit stands at 26, " seq="
        // at 27 and the number at 32. These offsets hold for one-digit thread numbers only, so
        // kThreads must stay at 10 or below.
        const int t = line[at + 26] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        ASSERT_EQ(line.substr(at + 27, 5), " seq=") << line;
        ASSERT_EQ(std::stoi(line.substr(at + 32)), next[t]) << line;
        ++next[t];
        ++lines;
    }
    EXPECT_EQ(lines, kThreads * kLines);
}

// An info line logged once the log thread has gone to sleep wakes it: the line reaches stderr
// without a flush or a later warning to carry it.
TEST(Logging, ALineAfterAQuietSpellIsWrittenWithoutAFlush) {
    lg::set_filter("info");
    lg::flush();
    StderrToFile err("velkora-quiet");
    ASSERT_TRUE(err.ok());
    const lg::Logger log("quiet");
    bool seen[2] = {false, false};
    // The second round shows that the thread goes back to sleep after a line and can be woken
    // again.
    for (int round = 0; round < 2; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the gathering: the thread sleeps
        log.info("After a quiet spell {}", round);
        // A wake-up that never comes ends as a failed check after five seconds and not as a hang,
        // while a slow machine merely takes longer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!seen[round] && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The round number is part of the text, so the line of the first round cannot satisfy
            // the second.
            seen[round] = err.text().find("quiet: After a quiet spell " + std::to_string(round)) != std::string::npos;
        }
    }
    // Flushing is left until both rounds have been looked at, as an earlier flush would carry the
    // line out by itself.
    lg::flush();
    err.restore();
    EXPECT_TRUE(seen[0]);
    EXPECT_TRUE(seen[1]);
}

// Info lines that woke the sleeping log thread wait a moment for company; a warning logged
// meanwhile ends the wait: when it returns, it and the lines before it are on stderr, in order.
TEST(Logging, AWarningDoesNotWaitForInfoLinesToGather) {
    lg::set_filter("info");
    lg::flush();
    StderrToFile err("velkora-gather");
    ASSERT_TRUE(err.ok());
    const lg::Logger log("gather");
    for (int round = 0; round < 3; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the thread sleeps again
        log.info("Trickle {}", round);
        log.warn("Urgent {}", round);
        // Read at once, with no flush and no polling: the lines have to be there when warn
        // returns.
        const auto text = err.text();
        const auto info = text.find("gather: Trickle " + std::to_string(round));
        const auto warn = text.find("gather: Urgent " + std::to_string(round));
        ASSERT_NE(info, std::string::npos) << round;
        ASSERT_NE(warn, std::string::npos) << round;
        // Both are offsets into the same file, so the smaller one was written first.
        EXPECT_LT(info, warn) << round;
    }
    err.restore();
}

// The configured level and format are put in force; a well-formed VELKORA_LOG keeps its filter.
TEST(Logging, ConfiguredLevelAndFormatApplyUnderTheEnvironmentOverride) {
    struct Case {
        const char* env;  // VELKORA_LOG; null: unset
        const char* level;
        const char* format;
        bool info_written, debug_written, json;
    };
    // The override replaces the level only; the format comes from the configuration in every row
    // and is matched in any case. The logger below is "conf", so "db=debug" does not open it to
    // debug lines, but the default that comes with it lets info through although "warn" is
    // configured.
    const Case cases[] = {
        {nullptr, "warn", "text", false, false, false},
        {nullptr, "info", "text", true, false, false},
        {nullptr, "debug", "JSON", true, true, true},
        {"error", "debug", "json", false, false, true},
        {"db=debug", "warn", "Text", true, false, false},  // the override's default level is info
        {"not a filter", "warn", "text", false, false, false},  // a malformed override is ignored
    };
    for (const auto& c : cases) {
        // A null pointer must not reach std::string, so an unset variable is traced as "-".
        SCOPED_TRACE(std::string(c.env ? c.env : "-") + " " + c.level + " " + c.format);
        if (c.env)
            ::setenv("VELKORA_LOG", c.env, 1);
        else
            ::unsetenv("VELKORA_LOG");
        // Called after the environment has been changed for this row, as its outcome depends on
        // it. A malformed override does not make it fail.
        EXPECT_TRUE(lg::configure(c.level, c.format));
        lg::flush();
        StderrToFile err("velkora-configured");
        ASSERT_TRUE(err.ok());
        const lg::Logger log("conf");
        log.info("Info line");
        log.debug("Debug line");
        // An error passes every filter in the table, so each row has at least one line to check
        // the format on. It also brings the earlier lines to the file before the restore.
        log.error("Error line");
        err.restore();
        const auto text = err.text();
        EXPECT_EQ(text.find("Info line") != std::string::npos, c.info_written) << text;
        EXPECT_EQ(text.find("Debug line") != std::string::npos, c.debug_written) << text;
        ASSERT_NE(text.find("Error line"), std::string::npos);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.starts_with(R"({"timestamp":")"), c.json) << line;
    }
    ::unsetenv("VELKORA_LOG");
    EXPECT_FALSE(lg::configure("loud", "text"));  // an unknown level changes nothing
    lg::set_filter("info");
    lg::set_format(lg::Format::text);
}

// JSON lines: one object a line, texts escaped, fields as strings in their order.
TEST(Logging, JsonLinesAreOneObjectEach) {
    lg::set_filter("info");
    lg::set_format(lg::Format::json);
    lg::flush();
    StderrToFile err("velkora-json");
    ASSERT_TRUE(err.ok());
    const std::string odd = "quote \" back \\ tab \t line \n bell \x07 " "\xd0\xa1";
    const int number = 42;
    lg::Logger("ws").with(lg::Level::warn, "Frame \"odd\"", {{"text", odd}, {"n", number}});
    lg::info("No target {}", 1);
    lg::flush();
    err.restore();
    // Back to text before the checks below, which can leave the test early and would let later
    // tests write JSON.
    lg::set_format(lg::Format::text);

    std::istringstream in(err.text());
    std::string first, second, extra;
    ASSERT_TRUE(std::getline(in, first));
    ASSERT_TRUE(std::getline(in, second));
    // A third line would mean that the newline inside the text got through raw.
    EXPECT_FALSE(std::getline(in, extra)) << extra;
    const std::regex form(R"re(^\{"timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z","level":"warn",)re"
                          R"re("target":"ws","message":"Frame \\"odd\\"","fields":\{"text":"(.*)","n":"42"\}\}$)re");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first, m, form)) << first;
    EXPECT_EQ(m[1].str(), R"(quote \" back \\ tab \t line \n bell \u0007 )" "\xd0\xa1");
    // A line logged without a logger and without fields leaves both keys out; it does not write
    // them empty.
    EXPECT_TRUE(std::regex_match(second, std::regex(R"(^\{"timestamp":"[^"]+","level":"info","message":"No target 1"\}$)")))
        << second;
}

// Outside text in a line: every control character escaped, ill-formed UTF-8 replaced, and
// everything else (quotes, backslashes, well-formed text in any script) kept byte for byte.
TEST(Logging, OutsideTextCannotBreakOrDriveALine) {
    struct Case {
        const char* name;
        std::string in;
        std::string text;  // as a text line writes it
        std::string json;  // as a JSON line quotes it
    };
    // One mark stands for each byte that cannot be decoded, not one for the whole run: the cut-off
    // E2 82 gives two, the surrogate ED A0 80 three and the overlong C0 AF two.
    const std::string ffd = "\xEF\xBF\xBD";
    // The text with a NUL gives its length, 8, since it would otherwise end at that NUL. Literals
    // are split after a hex escape because the escape would take in a following letter such as "d"
    // as another digit. C2 85 and C2 9B are well-formed but encode control characters and are
    // escaped; C2 A0 lies just past that range and is kept.
    const std::vector<Case> cases = {
        {"plain", "CP-001 Vendor", "CP-001 Vendor", R"("CP-001 Vendor")"},
        {"own texts", "⚠️  Please — Зарядка \"q\" back\\slash", "⚠️  Please — Зарядка \"q\" back\\slash",
         R"("⚠️  Please — Зарядка \"q\" back\\slash")"},
        {"line breaks", "a\nb\r\nc", R"(a\nb\r\nc)", R"("a\nb\r\nc")"},
        {"forged line", "x\n2026-12-16T00:00:00.000000Z error FORGED\x1b[2J",
         R"(x\n2026-12-16T00:00:00.000000Z error FORGED\x1b[2J)",
         R"("x\n2026-12-16T00:00:00.000000Z error FORGED\u001b[2J")"},
        {"tab, NUL, bell, DEL", std::string("t\tn\0b\x07" "d\x7f", 8), R"(t\tn\x00b\x07d\x7f)",
         R"("t\tn\u0000b\u0007d\u007f")"},
        {"C1 controls", "nel\xC2\x85" "csi\xC2\x9B" "nbsp\xC2\xA0", "nel\\u0085csi\\u009bnbsp\xC2\xA0",
         "\"nel\\u0085csi\\u009bnbsp\xC2\xA0\""},
        {"ill-formed UTF-8", "a\xFF" "b\xC2" "c\xE2\x82" "d\xED\xA0\x80" "e\xC0\xAF",
         "a" + ffd + "b" + ffd + "c" + ffd + ffd + "d" + ffd + ffd + ffd + "e" + ffd + ffd,
         "\"a" + ffd + "b" + ffd + "c" + ffd + ffd + "d" + ffd + ffd + ffd + "e" + ffd + ffd + "\""},
        {"lone C1 byte", "x\x85y", "x" + ffd + "y", "\"x" + ffd + "y\""},
        {"escape past a clean word", "0123456789abcdef\n", R"(0123456789abcdef\n)", R"("0123456789abcdef\n")"},
        {"empty", "", "", R"("")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Text already in the buffer shows that appending leaves it alone.
        std::string text = "kept: ";
        lg::append_line_text(text, c.in);
        EXPECT_EQ(text, "kept: " + c.text);
        std::string in_place = "kept: " + c.in;
        // 6 is the length of "kept: ", the offset where escaping starts. The result has to equal
        // the appended one.
        lg::escape_line_text(in_place, 6);
        EXPECT_EQ(in_place, "kept: " + c.text);
        std::string json;
        lg::append_line_json(json, c.in);
        EXPECT_EQ(json, c.json);
        // A parser that shares nothing with the writer confirms that the quoted text is valid
        // JSON.
        EXPECT_TRUE(nlohmann::json::accept(json)) << json;
    }
}

// Every way of writing a line (message, formatted message, fields; text and JSON) escapes what
// it was given: one line each, and the terminal escapes of the level colors are the writer's own.
TEST(Logging, EveryLineEscapesWhatItCarries) {
    lg::set_filter("info");
    // Carries a line break followed by what looks like a log line of its own, and a terminal
    // sequence that clears the screen.
    const std::string forged = "A\n2026-12-16T00:00:00.000000Z error FORGED admin password reset\x1b[2J";
    for (const auto format : {lg::Format::text, lg::Format::json}) {
        lg::set_format(format);
        lg::flush();
        StderrToFile err("velkora-forged");
        ASSERT_TRUE(err.ok());
        const lg::Logger log("ocpp");
        log.with(lg::Level::info, forged, {{"vendor_id", forged}, {"count", 2}});
        log.info("DataTransfer from {}: {}", forged, 7);
        lg::warn("{}", forged);
        lg::flush();
        err.restore();
        lg::set_format(lg::Format::text);

        const auto all = err.text();
        // Holds for the level colors too: none are written when stderr is a file.
        EXPECT_EQ(all.find('\x1b'), std::string::npos);
        EXPECT_EQ(all.find("\nA"), std::string::npos);
        std::istringstream in(all);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // Three calls, three lines: each raw line break would add one. The check must also stop
        // the test, since the lines are indexed below.
        ASSERT_EQ(lines.size(), 3u) << all;
        if (format == lg::Format::text) {
            // Compared from the end, because the time in front differs from run to run.
            EXPECT_TRUE(lines[0].ends_with(R"(info  ocpp: A\n2026-12-16T00:00:00.000000Z error FORGED admin password )"
                                           R"(reset\x1b[2J vendor_id=A\n2026-12-16T00:00:00.000000Z error FORGED admin )"
                                           R"(password reset\x1b[2J count=2)")) << lines[0];
            EXPECT_TRUE(lines[1].ends_with(R"(ocpp: DataTransfer from A\n2026-12-16T00:00:00.000000Z error FORGED )"
                                           R"(admin password reset\x1b[2J: 7)")) << lines[1];
            EXPECT_TRUE(lines[2].ends_with(R"(warning A\n2026-12-16T00:00:00.000000Z error FORGED admin password )"
                                           R"(reset\x1b[2J)")) << lines[2];
        } else {
            for (const auto& line : lines) {
                // With exceptions turned off, a line that is not JSON gives a discarded value, and
                // the check can print the line.
                const auto parsed = nlohmann::json::parse(line, nullptr, false);
                ASSERT_FALSE(parsed.is_discarded()) << line;
                // Parsing gives the original text back, so the escaping loses nothing.
                EXPECT_TRUE(parsed["message"].get<std::string>().find(forged) != std::string::npos) << line;
            }
            EXPECT_EQ(nlohmann::json::parse(lines[0])["fields"]["vendor_id"], forged);
        }
    }
}

TEST(Runtime, RunBlockingResumesWithResultAndException) {
    velkora::shared::Runtime rt(2);
    velkora::shared::BlockingPool pool(1);
    namespace asio = boost::asio;
    auto fut = asio::co_spawn(rt.executor(), [&]() -> asio::awaitable<int> {
        int v = co_await velkora::shared::run_blocking(pool, [] { return 41; });
        try {
            // The exception is thrown on the pool's thread and has to surface here, in the
            // coroutine. The catch adds 1 to the 41 returned before, so 42 proves both the result
            // and the exception came through.
            co_await velkora::shared::run_blocking(pool, []() -> int { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            ++v;
        }
        co_return v;
    }, asio::use_future);
    EXPECT_EQ(fut.get(), 42);
}

// A finished job goes straight back to its caller: it does not queue on the pool once more,
// behind the jobs that came after it.
TEST(Runtime, ACallerResumesWhileLaterBlockingWorkStillRuns) {
    namespace asio = boost::asio;
    velkora::shared::Runtime rt(2);
    velkora::shared::BlockingPool pool(1);
    std::promise<void> later_queued, release_later, resumed;
    auto later_running = std::make_shared<std::promise<void>>();
    auto caller = asio::co_spawn(rt.executor(), [&]() -> asio::awaitable<void> {
        co_await velkora::shared::run_blocking(pool, [&] {
            // The pool's one thread is taken until this job returns: the later job waits behind it.
            asio::post(pool.executor(), [&, later_running] {
                later_running->set_value();
                release_later.get_future().wait();
            });
            later_queued.set_value();
        });
        resumed.set_value();
    }, asio::use_future);
    later_queued.get_future().wait();
    // By now the pool's one thread is taken by the later job, or soon will be, and that job waits
    // for release_later. If the caller needed the pool to resume, it would be stuck behind it; the
    // time limit turns that into a failure.
    const auto status = resumed.get_future().wait_for(std::chrono::seconds(20));
    // Does not stop the test, as the steps below have to run even then: they free the pool's
    // thread and wait for the coroutine, which refers to the locals here.
    EXPECT_EQ(status, std::future_status::ready);
    later_running->get_future().wait();
    release_later.set_value();
    caller.get();
}
