/*
 * Opens a GTK window around one WebKit view and joins it to the desktop process. The constructor
 * sets up the web context, the injected scripts and the signal handlers first and loads the start
 * page last, so the page's requests and messages find their handlers in place. Assets go out
 * through the scheme handler; commands come in as JSON strings, pass an origin check and leave as
 * a PageCall whose closure sends the reply; events reach the page as evaluated script. The
 * callbacks share one heap-allocated Impl by raw address, and the application context is held by
 * reference, so it must outlive the shell.
 */
#include "desktop/shell.hpp"

#include "desktop/embedded_file.hpp"
#include "shared/logging/log.hpp"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace velkora::desktop {

namespace {

const log::Logger kLog("desktop");

// Returns the text as a quoted JSON literal, ready to be spliced into a reply or a script. Bytes
// that are not valid UTF-8 become the replacement character; with the default error handler dump
// would throw on them.
std::string json_text(std::string_view s) {
    return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The slash belongs to the prefix, so an address that merely begins with the origin's text does
// not pass: origin plus "/x" is accepted, origin plus "x" is not. A null URI counts as foreign.
bool own_page(const char* uri) {
    if (!uri) return false;
    const std::string_view u(uri);
    return u.starts_with(std::string(kAppOrigin) + "/") || u == kAppOrigin;
}

// Returns a reference the caller must release, or null when the bytes do not decode.
GdkPixbuf* decode_png(std::span<const unsigned char> png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr))
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it hands out; without this extra reference the unref below would
    // free it.
    if (pixbuf) g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

// The work area of the monitor the window will open on (the primary, else the first): a window
// taller than a 768-pixel screen, with no window manager to shrink it, puts its lower part off-screen.
std::optional<GdkRectangle> workarea() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A null primary monitor is a normal answer, for instance under Wayland.
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    // An empty area would clamp the window to nothing; with no area the caller keeps the
    // configured size.
    if (area.width <= 0 || area.height <= 0) return std::nullopt;
    return area;
}

}  // namespace

struct Shell::Impl {
    const ApplicationContext& context;
    ShellOptions options;
    std::function<void(PageCall)> on_call;
    // The destructor destroys the window, and the view goes with it as its child.
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Held by a reference of our own until the destructor has destroyed the window.
    WebKitUserContentManager* content = nullptr;

    Impl(const ApplicationContext& c, ShellOptions o, std::function<void(PageCall)> cb)
        : context(c), options(std::move(o)), on_call(std::move(cb)) {}

    // One request of the web view to the app's own origin, answered from memory.
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const auto answer = answer_asset_request(self->context.assets, webkit_uri_scheme_request_get_uri(request));
        // g_bytes_new copies the body, so the stream stays readable after `answer` has gone out of
        // scope.
        auto* bytes = g_bytes_new(answer.body.data(), answer.body.size());
        auto* stream = g_memory_input_stream_new_from_bytes(bytes);
        auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
        webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
        auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
        soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response);
        // The request and the response hold references of their own by now; these calls drop the
        // ones made here.
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // A message from the page bridge; answered through `reply` once the work has ended.
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // The answer may come after this handler has returned, so the reply and the JavaScript
        // context each need a reference; the closure below gives both back.
        webkit_script_message_reply_ref(reply);
        JSCContext* js = jsc_value_get_context(message);
        g_object_ref(js);
        // `json` is spliced in unquoted and must already be valid JSON: false with "x" in quotes
        // gives {"ok":false,"value":"x"}. Each call drops both references, so a second call would
        // touch released objects, and no call at all would leave the page's promise pending.
        auto answer = [reply, js](bool ok, std::string json) {
            const std::string text = std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"value\":" + json + "}";
            JSCValue* value = jsc_value_new_string(js, text.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        };
        // Only the app's own page may call the desktop process.
        if (!own_page(webkit_web_view_get_uri(self->view))) {
            kLog.warn("[desktop] Refused a desktop call from a page that is not the app's own");
            answer(false, json_text("desktop commands are not available to this page"));
            return TRUE;
        }
        // A message that is not a string leaves `raw` null and is parsed as empty text, which is
        // refused below like broken JSON.
        char* raw = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
        // The last argument turns off exceptions: a syntax error gives a discarded value instead
        // of throwing through WebKit's C code.
        auto parsed = nlohmann::json::parse(raw ? raw : "", nullptr, false);
        g_free(raw);
        // The object test comes before the lookup by name, because indexing another JSON type with
        // a key throws.
        if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
            answer(false, json_text("malformed desktop call"));
            return TRUE;
        }
        PageCall call;
        call.command = parsed["cmd"].get<std::string>();
        // A call without arguments gets an empty object; otherwise the value is written out again
        // as compact JSON, so { "a": 1 } becomes {"a":1}.
        call.args_json = parsed.contains("args") ? parsed["args"].dump() : "{}";
        call.answer = std::move(answer);
        self->on_call(std::move(call));
        return TRUE;
    }

    // The page stays on the app's own origin; everything else is refused.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
        // A request for a new window, such as a link with target="_blank", is dropped whatever its
        // address, even one on the app's own origin.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (!own_page(uri)) {
                kLog.warn("[desktop] Blocked navigation to {}", uri ? uri : "");
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        // FALSE leaves the decision to WebKit's default handling; navigation within the origin and
        // response decisions end up here.
        return FALSE;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // One load passes through several events and the callback waits for the last. WebKit sends
        // that one after a failed load too, so it does not prove success.
        if (event == WEBKIT_LOAD_FINISHED && self->options.on_page_loaded) self->options.on_page_loaded();
    }

    // Closing hides the window; the application decides whether it lives on (in the tray).
    static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        gtk_widget_hide(widget);
        if (self->options.on_closed) self->options.on_closed();
        // TRUE stops GTK's default handling, which would destroy the window and the view in it. As
        // it is, show() can bring the same page back.
        return TRUE;
    }
};

Shell::Shell(const ApplicationContext& context, ShellOptions options, std::function<void(PageCall)> on_call)
    : impl_(std::make_unique<Impl>(context, std::move(options), std::move(on_call))) {
    auto& s = *impl_;
    // Storage persists between runs in the user's data directory, named by the application id.
    const auto data_dir = std::filesystem::path(g_get_user_data_dir()) / context.identifier;
    const auto cache_dir = std::filesystem::path(g_get_user_cache_dir()) / context.identifier;
    // A directory created here is open to this user alone; one that already exists keeps its mode.
    g_mkdir_with_parents(data_dir.c_str(), 0700);
    auto* data_manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                         "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    const std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(web, scheme.c_str(), &Impl::on_scheme_request, &s, nullptr);
    auto* security = webkit_web_context_get_security_manager(web);
    // A secure scheme does not trigger mixed-content warnings, and a CORS-enabled one may be the
    // target of cross-origin requests; WebKit grants a custom scheme neither by itself.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    s.content = webkit_user_content_manager_new();
    const auto bridge = resource("bridge.js");
    // The resource is a span with a length, while the call below expects a null-terminated string;
    // the copy supplies the terminator.
    const std::string source(reinterpret_cast<const char*>(bridge.data()), bridge.size());
    const std::string allow = std::string(kAppOrigin) + "/*";
    // The pattern list ends with a null pointer. It applies to the bridge and to the extra
    // scripts, so neither runs on a page of another origin.
    const char* allow_list[] = {allow.c_str(), nullptr};
    // Injection at document start puts the bridge in place before the page's own scripts run.
    auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(s.content, script);
    webkit_user_script_unref(script);
    for (const auto& page_script : s.options.page_scripts) {
        auto* extra = webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow_list, nullptr);
        webkit_user_content_manager_add_script(s.content, extra);
        webkit_user_script_unref(extra);
    }
    // The name becomes window.webkit.messageHandlers.velkora in the page. The signal detail after
    // "::" must match it, or messages reach no handler.
    webkit_user_content_manager_register_script_message_handler_with_reply(s.content, "velkora", nullptr);
    g_signal_connect(s.content, "script-message-with-reply-received::velkora", G_CALLBACK(&Impl::on_message), &s);

    // Both properties can be set only at construction, so the context and the content manager have
    // to exist before the view.
    s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", s.content,
                                          nullptr));
    // The view keeps the context alive from here on.
    g_object_unref(web);
    auto* settings = webkit_web_view_get_settings(s.view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.console_to_stdout);
    // Tables and cards draw faster on the CPU than through GL compositing, which without a GPU is
    // Mesa's software renderer: measured at 3,000 stations, the web process held half the memory
    // and a refresh blocked its thread a third as long.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(s.view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), &s);
    g_signal_connect(s.view, "load-changed", G_CALLBACK(&Impl::on_load_changed), &s);

    const auto& w = context.window;
    s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(s.window), w.title.c_str());
    int width = w.width, height = w.height, min_width = w.min_width, min_height = w.min_height;
    // Sizes shrink to the work area, and the minimum then shrinks to the resulting size, so it
    // cannot exceed it. With an area 738 high, a height of 900 and a minimum of 800 both become
    // 738, while a minimum of 600 stays. Without a known area the configured values stand.
    if (const auto area = workarea()) {
        width = std::min(width, area->width);
        height = std::min(height, area->height);
        min_width = std::min(min_width, width);
        min_height = std::min(min_height, height);
    }
    gtk_window_set_default_size(GTK_WINDOW(s.window), width, height);
    GdkGeometry hints{};
    hints.min_width = min_width;
    hints.min_height = min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(s.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (w.centred) gtk_window_set_position(GTK_WINDOW(s.window), GTK_WIN_POS_CENTER);
    gtk_window_set_role(GTK_WINDOW(s.window), w.label.c_str());
    // GTK takes its own reference to the default icon, so ours is released. A picture that does
    // not decode just leaves the default icon unset.
    if (GdkPixbuf* icon = decode_png(resource("32x32.png"))) {
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }
    g_signal_connect(s.window, "delete-event", G_CALLBACK(&Impl::on_delete), &s);
    // The container takes over the view's floating reference, which ties the view's life to the
    // window's.
    gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
    gtk_widget_show(GTK_WIDGET(s.view));

    // The page is the root of the app's own origin, which the asset server answers with the entry page.
    webkit_web_view_load_uri(s.view, (std::string(kAppOrigin) + s.options.start_path).c_str());
    // A window configured as hidden still loads its page and appears at the first show().
    if (w.visible) show();
}

Shell::~Shell() {
    // The window goes first, because its view uses the content manager released after it.
    if (impl_->window) gtk_widget_destroy(impl_->window);
    if (impl_->content) g_object_unref(impl_->content);
}

// Presenting raises and focuses a window that is already visible, which showing the widget alone
// would not do.
void Shell::show() {
    gtk_widget_show(impl_->window);
    gtk_window_present(GTK_WINDOW(impl_->window));
}

void Shell::hide() { gtk_widget_hide(impl_->window); }

// Reports GTK's own flag: a minimised or covered window still counts as visible.
bool Shell::visible() const { return gtk_widget_get_visible(impl_->window); }

// The payload enters the script unchanged, so text that is not valid JSON breaks the whole
// statement. Event x with payload 1 runs window.__velkoraDeliver("x",1). While the page has not
// defined that function, the guard drops the event; nothing is queued.
void Shell::emit(std::string_view event, std::string_view payload_json) {
    const std::string script = "window.__velkoraDeliver && window.__velkoraDeliver(" + json_text(event) + "," +
                               std::string(payload_json) + ");";
    // No completion callback is given, so a failing script is not reported to the caller.
    webkit_web_view_evaluate_javascript(impl_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

bool Shell::screenshot(const std::string& path) const {
    GdkWindow* window = gtk_widget_get_window(impl_->window);
    // The GDK window does not exist until the widget is realised, and a hidden window has no
    // pixels to read.
    if (!window || !gtk_widget_get_visible(impl_->window)) return false;
    const int width = gdk_window_get_width(window), height = gdk_window_get_height(window);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(window, 0, 0, width, height);
    if (!pixbuf) return false;
    // The first null discards the error details, the second ends the list of PNG options.
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return saved;
}

}  // namespace velkora::desktop
