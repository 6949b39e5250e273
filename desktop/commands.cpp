#include "desktop/commands.hpp"

#include "shared/async/runtime.hpp"
#include "shared/json/value.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>

namespace velkora::desktop {

namespace asio = boost::asio;

namespace {

const log::Logger kLog("desktop");

std::string json_string(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The language of the page that asked (its `lang` argument), for the texts the page shows as they are.
enum class Lang { ru, en, uz };

Lang page_language(std::string_view args_json) {
    auto args = shared::json::parse(args_json.empty() ? std::string_view("{}") : args_json);
    const auto* lang = args && args->is_object() ? args->find("lang") : nullptr;
    if (!lang || !lang->is_string()) return Lang::ru;
    if (lang->as_string() == "en") return Lang::en;
    if (lang->as_string() == "uz") return Lang::uz;
    return Lang::ru;
}

// A number field of the settings form that does not fit its type, named with its label and range.
struct NumberField {
    std::string_view section, key, label;
    std::int64_t min, max;
};
constexpr auto kJwtExpiration = config::detail::form_bound<&config::SecurityConfig::jwt_expiration_hours>();
constexpr NumberField kFormNumbers[] = {
    {"server", "api_port", "API Port", 0, std::numeric_limits<std::uint16_t>::max()},
    {"server", "ws_port", "WS Port", 0, std::numeric_limits<std::uint16_t>::max()},
    // Narrower than its type: the range that validation accepts.
    {kJwtExpiration.section, kJwtExpiration.key, "JWT Expiration", kJwtExpiration.min, kJwtExpiration.max},
};

bool whole_in_range(const shared::json::Value& v, const NumberField& field) {
    if (!v.is_number()) return false;
    const auto& literal = v.as_number().literal;
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), n);
    return ec == std::errc{} && end == literal.data() + literal.size() && n >= field.min && n <= field.max;
}

std::string out_of_range_text(const NumberField& f, Lang lang) {
    const auto path = fmt::format("{}.{}", f.section, f.key);
    switch (lang) {
    case Lang::en:
        return fmt::format("“{}” ({}) takes a whole number from {} to {}", f.label, path, f.min, f.max);
    case Lang::uz:
        return fmt::format("«{}» ({}) {} dan {} gacha butun son bo'lishi kerak", f.label, path, f.min, f.max);
    case Lang::ru: break;
    }
    return fmt::format("«{}» ({}): допустимо целое число от {} до {}", f.label, path, f.min, f.max);
}

// The first form field whose value the configuration's types refuse, in the page's language.
std::optional<std::string> refused_form_number(const shared::json::Value& config, Lang lang) {
    if (!config.is_object()) return std::nullopt;
    for (const auto& field : kFormNumbers) {
        const auto* section = config.find(field.section);
        const auto* value = section && section->is_object() ? section->find(field.key) : nullptr;
        if (value && !whole_in_range(*value, field)) return out_of_range_text(field, lang);
    }
    return std::nullopt;
}

// A refusal's text in Russian or Uzbek, over the same values as the English one (config::Violation
// says which value each number names).
std::string rule_pattern(const config::Violation& v, Lang lang) {
    if (lang == Lang::en) return v.pattern;
    const bool uz = lang == Lang::uz;
    const std::string_view setting = v.setting;
    if (setting == "server.api_port")
        return uz ? "Bir xil hostda API porti ({0}) va WebSocket porti ({1}) har xil bo'lishi kerak"
                  : "Порт API ({0}) и порт WebSocket ({1}) на одном хосте должны различаться";
    if (setting == "server.heartbeat_interval")
        return uz ? "Heartbeat oralig'i ({0}) kamida {1} soniya bo'lishi kerak"
                  : "Интервал heartbeat ({0}): допустимо не меньше {1} секунд";
    if (setting == "server.shutdown_timeout")
        return uz ? "To'xtashni kutish vaqti ({0}) kamida {1} soniya bo'lishi kerak"
                  : "Время ожидания остановки ({0}): допустимо не меньше {1} секунд";
    if (setting == "security.jwt_secret")
        return uz ? "JWT siri kamida {1} belgidan iborat bo'lishi kerak (hozir {0})"
                  : "Секрет JWT должен быть не короче {1} символов (сейчас {0})";
    if (setting == "security.jwt_expiration_hours")
        return uz ? "JWT amal qilish muddati ({0} soat) {1} dan {2} gacha bo'lishi kerak"
                  : "Срок действия JWT ({0} ч): допустимо от {1} до {2}";
    if (setting == "database.driver")
        return uz ? "«{0}» ma'lumotlar bazasi drayveri qo'llab-quvvatlanmaydi: bu tizim ma'lumotlarni SQLite'da "
                    "saqlaydi. [database].driver = \"sqlite\" deb belgilang"
                  : "Драйвер базы данных «{0}» не поддерживается: эта система хранит данные в SQLite. "
                    "Укажите [database].driver = \"sqlite\"";
    if (setting == "admin.password")
        return uz ? "Administrator paroli kamida {1} belgidan iborat bo'lishi kerak (hozir {0})"
                  : "Пароль администратора должен быть не короче {1} символов (сейчас {0})";
    if (setting == "logging.level")
        return uz ? "Jurnal darajasi «{0}» noto'g'ri. Mumkin: {3}" : "Недопустимый уровень журнала «{0}». Допустимо: {3}";
    if (setting == "logging.format")
        return uz ? "Jurnal formati «{0}» noto'g'ri. Mumkin: {3}" : "Недопустимый формат журнала «{0}». Допустимо: {3}";
    if (setting == "ws_auth.mode")
        return uz ? "ws_auth.mode qiymati «{0}» noto'g'ri. Mumkin: {3}"
                  : "Недопустимое значение ws_auth.mode «{0}». Допустимо: {3}";
    // Any other bound is a range of its own key's values.
    return uz ? fmt::format("{} ({{0}}) {{1}} dan {{2}} gacha bo'lishi kerak", setting)
              : fmt::format("{} ({{0}}): допустимо от {{1}} до {{2}}", setting);
}

// What validation refuses in the configuration, in the page's language; none when it is valid.
// In English it is validation's own text.
std::optional<std::string> refused_config(const config::AppConfig& config, Lang lang) {
    const auto found = config.violations();
    if (found.empty()) return std::nullopt;
    std::string text = lang == Lang::en   ? "Configuration validation failed:"
                       : lang == Lang::uz ? "Sozlamalar tekshiruvdan o'tmadi:"
                                          : "Настройки не прошли проверку:";
    for (const auto& v : found) text += fmt::format("\n  • {}", config::violation_text(rule_pattern(v, lang), v));
    return text;
}

// The `config` argument, read with the configuration's JSON reader.
Outcome<config::AppConfig> config_argument(std::string_view command, std::string_view args_json) {
    const auto prefix = "invalid argument `config` of command `" + std::string(command) + "`: ";
    auto args = shared::json::parse(args_json.empty() ? std::string_view("{}") : args_json);
    if (!args) return std::unexpected(prefix + args.error().text());
    const auto* value = args->is_object() ? args->find("config") : nullptr;
    if (!value) return std::unexpected(prefix + "the argument is missing");
    // The reader's own text names no field, and validation speaks English: a form number that
    // either would refuse is refused here, naming the field and what fits, in the page's language.
    if (auto refused = refused_form_number(*value, page_language(args_json))) return std::unexpected(*refused);
    auto read = config::AppConfig::deserialize(*value);
    if (!read) return std::unexpected(prefix + read.error());
    return read;
}

// The previous settings were put back after the saved ones did not start.
std::string restored_text(Lang lang, std::string_view reason) {
    switch (lang) {
    case Lang::en:
        return fmt::format("The server did not start with the new settings: {}. The previous settings are restored "
                           "and the server runs with them.", reason);
    case Lang::uz:
        return fmt::format("Server yangi sozlamalar bilan ishga tushmadi: {}. Oldingi sozlamalar tiklandi va server "
                           "ular bilan ishlayapti.", reason);
    case Lang::ru: break;
    }
    return fmt::format("Сервер не запустился с новыми настройками: {}. Прежние настройки восстановлены, сервер "
                       "работает с ними.", reason);
}

std::string not_restored_text(Lang lang, std::string_view reason, std::string_view again) {
    switch (lang) {
    case Lang::en:
        return fmt::format("The server did not start with the new settings: {}. The previous settings are restored, "
                           "but the server did not start with them either: {}", reason, again);
    case Lang::uz:
        return fmt::format("Server yangi sozlamalar bilan ishga tushmadi: {}. Oldingi sozlamalar tiklandi, lekin "
                           "server ular bilan ham ishga tushmadi: {}", reason, again);
    case Lang::ru: break;
    }
    return fmt::format("Сервер не запустился с новыми настройками: {}. Прежние настройки восстановлены, но сервер "
                       "не запустился и с ними: {}", reason, again);
}

constexpr std::string_view kStartFailed = "Не удалось запустить сервер: ";

// The server's own reason, without the desktop's Russian prefix.
std::string_view start_reason(std::string_view error) {
    if (error.starts_with(kStartFailed)) error.remove_prefix(kStartFailed.size());
    return error;
}

// A failed start is an error in the log, whoever asked for it.
Outcome<void> logged(Outcome<void> outcome) {
    if (!outcome && outcome.error().starts_with(kStartFailed))
        kLog.error("[desktop] Server start failed: {}", outcome.error());
    return outcome;
}

// A save that validation refused answers with its text in the page's language; other outcomes as they are.
Outcome<void> in_language(Outcome<void> saved, const std::optional<std::string>& refusal) {
    if (!saved && refusal) return std::unexpected(*refusal);
    return saved;
}

CommandReply outcome_reply(const Outcome<void>& outcome) {
    return outcome ? CommandReply::value("null") : CommandReply::error(outcome.error());
}

}  // namespace

CommandReply CommandReply::error(std::string_view text) { return {false, json_string(text)}; }

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

DesktopCommands::DesktopCommands(EmbeddedServer server, shared::Runtime& runtime, TrayRefresh refresh_tray)
    : server_(std::move(server)), runtime_(runtime), refresh_tray_(std::move(refresh_tray)) {}

bool DesktopCommands::handle(std::string_view name, std::string_view args_json, Resolver resolve) {
    if (name == "server_status") {
        resolve(CommandReply::value(server_.status().to_json()));
        return true;
    }
    if (name == "get_config") {
        resolve(CommandReply::value(server_.config().serialize()));
        return true;
    }
    if (name == "get_config_path") {
        resolve(CommandReply::value(json_string(server_.config_path().string())));
        return true;
    }

    enum class Work { start, stop, restart, save, save_and_restart };
    Work work;
    if (name == "server_start") work = Work::start;
    else if (name == "server_stop") work = Work::stop;
    else if (name == "server_restart") work = Work::restart;
    else if (name == "save_config") work = Work::save;
    else if (name == "save_and_restart") work = Work::save_and_restart;
    else return false;

    // A bad argument is refused before any work: nothing saved, restarted or refreshed.
    std::optional<config::AppConfig> argument;
    // What validation refuses, in the page's language: the save validates first, so it fails with this.
    std::optional<std::string> refusal;
    const Lang lang = page_language(args_json);
    if (work == Work::save || work == Work::save_and_restart) {
        auto read = config_argument(name, args_json);
        if (!read) {
            resolve(CommandReply::error(read.error()));
            return true;
        }
        argument = std::move(*read);
        refusal = refused_config(*argument, lang);
    }

    auto task = [server = server_, refresh = refresh_tray_, work, lang, argument = std::move(argument),
                 refusal = std::move(refusal),
                 resolve = std::move(resolve)]() mutable -> asio::awaitable<void> {
        CommandReply reply = CommandReply::value("null");
        switch (work) {
        case Work::start: reply = outcome_reply(logged(co_await server.start())); break;
        case Work::stop: co_await server.stop(); break;
        case Work::restart: reply = outcome_reply(logged(co_await server.restart())); break;
        case Work::save:
            reply = outcome_reply(in_language(co_await server.save_config(std::move(*argument)), refusal));
            break;
        case Work::save_and_restart: {
            // A file the server cannot start with is not kept: the previous one goes back and
            // the server starts again on it.
            auto previous = server.file_contents();
            auto outcome = in_language(co_await server.save_config(std::move(*argument)), refusal);
            if (outcome) outcome = co_await server.restart();
            if (!outcome && outcome.error().starts_with(kStartFailed)) {
                kLog.error("[desktop] Server did not start with the saved config: {}", outcome.error());
                const std::string reason(start_reason(outcome.error()));
                // When the previous file cannot be put back, the page gets the start's own error.
                if (auto restored = co_await server.restore_file(std::move(previous)); !restored) {
                    kLog.error("[desktop] Previous config could not be restored: {}", restored.error());
                } else if (auto again = logged(co_await server.start()); again) {
                    outcome = std::unexpected(restored_text(lang, reason));
                } else {
                    outcome = std::unexpected(not_restored_text(lang, reason, start_reason(again.error())));
                }
            }
            reply = outcome_reply(outcome);
            break;
        }
        }
        if (work != Work::save && refresh) co_await refresh();
        resolve(std::move(reply));
    };
    asio::co_spawn(runtime_.executor(), std::move(task), asio::detached);
    return true;
}

}  // namespace velkora::desktop
