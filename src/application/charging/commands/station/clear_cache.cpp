/*
 * Sends a request with no fields to a station of either version and hands back the status text of
 * its answer, since neither part defines an answer function.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::ClearCache> {
    static constexpr Names names{"clear_cache", "ClearCache"};
    struct V16 {
        static m16::ClearCacheRequest request(const std::string& cp, const command::ClearCache&) {
            kBuilderLog.with(log::Level::info, "v1.6 ClearCache", {{"charge_point_id", cp}});
            // An empty record is enough because the action name comes from the request type's
            // kAction, not from a field.
            return {};
        }
    };
    struct V201 {
        static m201::ClearCacheRequest request(const std::string& cp, const command::ClearCache&) {
            kBuilderLog.with(log::Level::info, "v2.0.1 ClearCache", {{"charge_point_id", cp}});
            return {};
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<std::string> CommandDispatcher::send(std::string, command::ClearCache);
}
