#pragma once
// OCPP frames are logged whole; the values of secret configuration keys and variables
// (AuthorizationKey, BasicAuthPassword, anything named like a password) are masked first.
#include <cstddef>
#include <string>
#include <string_view>

namespace velkora::shared {

struct InboundFrame;

inline constexpr std::string_view kMaskedSecret = "***";

// The frame text with secret values replaced by "***"; unchanged when it holds none. Text that
// mentions a secret name but is not JSON is withheld altogether.
std::string mask_secrets(std::string_view frame_text);

// At most `max_bytes` of the text (cut at a character boundary), then "… ({total} bytes)".
std::string cut_for_log(std::string text, std::size_t max_bytes);

// The frame as log lines show it: secrets masked, then cut to `max_bytes`.
std::string frame_for_log(std::string_view frame_text, std::size_t max_bytes);
// The same with the process's bound (set once at server start; 2048 bytes until then).
std::string frame_for_log(std::string_view frame_text);
// An inbound frame as log lines show it, masked on its parsed tree (the text is not read again);
// a frame that did not parse is masked from its text.
std::string frame_for_log(const InboundFrame& frame);
// True when the frame shows in a log line as it is (no secret name in it, within the bound):
// then the text itself can be logged, without the copy the functions above make.
bool frame_shown_as_is(std::string_view frame_text);
void set_frame_log_limit(std::size_t max_bytes);
std::size_t frame_log_limit();

}  // namespace velkora::shared
