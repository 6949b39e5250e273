/*
 * Puts an icon with a menu into the desktop's tray through an application-indicator library loaded
 * at run time, so the program also starts on machines without one. Creation checks the embedded
 * picture, loads the library, looks for something that would display an icon, writes the picture
 * to disk and creates the indicator, in that order. A missing library or host is a success with a
 * null pointer; a bad picture or a refused indicator is an error. Afterwards show() rebuilds the
 * menu for the running or stopped state, and a click passes the entry's id to the handler.
 */
#include "desktop/tray.hpp"

#include "desktop/embedded_file.hpp"
#include "shared/logging/log.hpp"

#include <dlfcn.h>
#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace velkora::desktop {

namespace {

const log::Logger kLog("desktop");

// The few entry points of libayatana-appindicator3 / libappindicator3 (same ABI) the tray uses.
struct IndicatorApi {
    using New = GObject* (*)(const char*, const char*, int, const char*);
    using SetStatus = void (*)(GObject*, int);
    using SetMenu = void (*)(GObject*, GtkMenu*);
    using SetTitle = void (*)(GObject*, const char*);
    using SetIcon = void (*)(GObject*, const char*, const char*);

    // Not closed anywhere in this class: the pointers below lead into the library, and the GObject
    // types it registers cannot be unregistered.
    void* library = nullptr;
    New create = nullptr;
    SetStatus set_status = nullptr;
    SetMenu set_menu = nullptr;
    SetTitle set_title = nullptr;
    SetIcon set_icon = nullptr;

    // Values of the library's C enums, written out because its header is not included.
    static constexpr int kCategoryApplicationStatus = 0;
    static constexpr int kStatusActive = 1;

    bool load() {
        // One named library in place of the usual two: tests name a missing one to run as on a
        // machine without a tray.
        if (const char* only = std::getenv("VELKORA_TRAY_LIBRARY"); only && *only) {
            // RTLD_NOW makes a library with unresolved symbols fail here instead of at a later
            // call. There is no fallback to the usual names.
            library = dlopen(only, RTLD_NOW | RTLD_LOCAL);
        } else {
            // The first library that opens wins, so the second name is tried only when the first
            // fails.
            for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
                library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
                if (library) break;
            }
        }
        if (!library) return false;
        create = reinterpret_cast<New>(dlsym(library, "app_indicator_new_with_path"));
        set_status = reinterpret_cast<SetStatus>(dlsym(library, "app_indicator_set_status"));
        set_menu = reinterpret_cast<SetMenu>(dlsym(library, "app_indicator_set_menu"));
        set_title = reinterpret_cast<SetTitle>(dlsym(library, "app_indicator_set_title"));
        set_icon = reinterpret_cast<SetIcon>(dlsym(library, "app_indicator_set_icon_full"));
        // set_icon may stay null, and its caller tests for that. The other four are called
        // unchecked, so a library that lacks one of them is refused here.
        return create && set_status && set_menu && set_title;
    }
};

// A StatusNotifier host is registered with the watcher on the session bus (KDE, most panels, the
// GNOME extension). No watcher, no bus or no answer count as none.
bool status_notifier_host_registered() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    constexpr int kAnswerTimeoutMs = 3000;  // a live bus answers at once; a hung watcher must not stall the start
    // Blocks until the answer or the timeout. Without auto-start the query finds a watcher that is
    // already running but does not launch one. The expected type (v) turns a reply of another
    // shape into an error, so the unpacking below can rely on it.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerTimeoutMs, nullptr, &error);
    // The session connection is shared within the process; this gives back our reference to it.
    g_object_unref(bus);
    if (!reply) {
        kLog.debug("[desktop] No StatusNotifier watcher: {}", error ? error->message : "no answer");
        g_clear_error(&error);
        return false;
    }
    // The property arrives wrapped in a variant, and unpacking gives `value` its own reference,
    // hence two unrefs. The type is tested before the read, so an answer that is not a boolean
    // counts as no host.
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

// An XEmbed system tray owns the display's _NET_SYSTEM_TRAY_S<screen> selection; the indicator
// library falls back to it when there is no StatusNotifier host.
bool xembed_tray_present() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    // Under Wayland the display is not an X11 one, and the X calls below must not be given it.
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    const int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
    // On screen 0 the name is _NET_SYSTEM_TRAY_S0; a selection without an owner means that no tray
    // is running there.
    const auto selection = fmt::format("_NET_SYSTEM_TRAY_S{}", screen);
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display),
                              gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
#else
    return false;
#endif
}

// Whether anything on this desktop would show the icon: without that, a tray is no way in.
bool tray_host_present() { return status_notifier_host_registered() || xembed_tray_present(); }

// The indicator takes icons by file: the embedded picture goes to a private runtime directory.
std::filesystem::path write_icon(std::string_view app_id, std::span<const unsigned char> png) {
    // GLib falls back to the user's cache directory when no runtime directory is set.
    std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / std::string(app_id);
    g_mkdir_with_parents(dir.c_str(), 0700);
    auto file = dir / "ampdeck-tray.png";
    // Truncation replaces the picture of an earlier run. The temporary stream closes at the end of
    // the statement, so the data is flushed before the path is used.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return file;
}

}  // namespace

// Menu items hold this object's address as signal data. It lives on the heap, so moving the owning
// pointer from create() into the Tray leaves that address valid.
struct Tray::Impl {
    IndicatorApi api;
    GObject* indicator = nullptr;
    ClickHandler on_click;
    // The state last given to show(); nothing here asks the server.
    bool running = false;

    static void on_activate(GtkMenuItem* item, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velkora-id"));
        if (id && self->on_click) self->on_click(id);
    }

    // The menu is returned with a floating reference, which the indicator takes over in set_menu.
    GtkMenu* build_menu(bool flag) {
        GtkWidget* menu = gtk_menu_new();
        for (const auto& entry : build_tray_menu(flag)) {
            GtkWidget* item = nullptr;
            if (entry.separator) {
                item = gtk_separator_menu_item_new();
            } else {
                item = gtk_menu_item_new_with_label(std::string(entry.label).c_str());
                // The ids are string literals of the model: they outlive every menu.
                g_object_set_data(G_OBJECT(item), "velkora-id", const_cast<char*>(entry.id.data()));
                gtk_widget_set_sensitive(item, entry.enabled);
                g_signal_connect(item, "activate", G_CALLBACK(on_activate), this);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        // Menu items start out hidden; without this the menu would open empty.
        gtk_widget_show_all(menu);
        return GTK_MENU(menu);
    }
};

config::Outcome<std::unique_ptr<Tray>> Tray::create(std::string_view app_id, bool running, ClickHandler on_click) {
    const auto png = resource("tray.png");
    GError* error = nullptr;
    // Decoding serves only as a check: the pixbuf goes away with the loader, and the indicator
    // later reads the file. Because it comes first, a broken picture is reported even on a machine
    // without a tray.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
    // The chain stops at the first failure, so `error` is set at most once, as GLib requires.
    const bool decoded = loader && gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
                         gdk_pixbuf_loader_close(loader, &error) && gdk_pixbuf_loader_get_pixbuf(loader);
    if (error) g_error_free(error);
    if (loader) g_object_unref(loader);
    if (!decoded || png.empty()) return std::unexpected(std::string("Failed to decode tray icon"));

    auto impl = std::make_unique<Impl>();
    if (!impl->api.load()) {
        kLog.warn("[desktop] No application-indicator library (libayatana-appindicator3 or libappindicator3); "
                  "running without a tray icon");
        // A successful outcome that holds a null pointer: the caller must test the pointer before
        // using it.
        return std::unique_ptr<Tray>();
    }
    if (!tray_host_present()) {
        kLog.warn("[desktop] No tray host on this desktop (no StatusNotifier host, no XEmbed system tray); "
                  "running without a tray icon");
        return std::unique_ptr<Tray>();
    }
    const auto icon = write_icon(app_id, png);
    // The indicator looks an icon up by name within a directory, so it gets the stem ampdeck-tray
    // and the parent directory, not the file's full path.
    impl->indicator = impl->api.create(std::string(app_id).c_str(), icon.stem().c_str(),
                                       IndicatorApi::kCategoryApplicationStatus, icon.parent_path().c_str());
    if (!impl->indicator) return std::unexpected(std::string("Failed to create the tray icon"));
    if (impl->api.set_icon) impl->api.set_icon(impl->indicator, icon.stem().c_str(), "Velkora CSMS");
    impl->api.set_status(impl->indicator, IndicatorApi::kStatusActive);
    // Stored before show() builds the first menu, so no entry can be clicked while the handler is
    // still missing.
    impl->on_click = std::move(on_click);
    auto tray = std::unique_ptr<Tray>(new Tray(std::move(impl)));
    tray->show(running);
    return tray;
}

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Tray::~Tray() {
    // Impl itself is freed after this body, so the indicator is released while its data still
    // exists.
    if (impl_ && impl_->indicator) g_object_unref(impl_->indicator);
}

// Builds a whole new menu for each change of state; set_menu makes the indicator drop the previous
// one.
void Tray::show(bool running) {
    impl_->running = running;
    impl_->api.set_menu(impl_->indicator, impl_->build_menu(running));
    impl_->api.set_title(impl_->indicator, std::string(tray_tooltip(running)).c_str());
    kLog.debug("[desktop] Tray shows {}", running ? "running" : "stopped");
}

bool Tray::showing_running() const { return impl_->running; }

}  // namespace velkora::desktop
