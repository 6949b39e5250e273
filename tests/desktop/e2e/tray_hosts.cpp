/*
 * Holds two desktop tray services for a test, each for the lifetime of one object. The watcher's
 * constructor starts a thread that exports a bus object, requests the well-known name and reports
 * the outcome through a promise, then keeps its main loop running to answer calls. Its destructor
 * posts a quit to that loop and joins the thread before freeing what the two share. The XEmbed
 * tray needs no thread: it owns an X selection through a window of its own connection.
 */
#include "e2e/tray_hosts.hpp"

#include <X11/Xlib.h>
#include <gio/gio.h>

#include <future>
#include <thread>

namespace velkora::desktop::test {

namespace {

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  </interface>
</node>)";

}  // namespace

// The bus is served from a thread of its own with its own main context, so the test's thread may block.
struct StatusNotifierWatcher::Impl {
    // Set before the thread starts and only read afterwards, so the property handler needs no
    // lock.
    bool host_registered = false;
    // The answer to the name request at construction; losing the name later does not change it.
    bool owned = false;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;

    // An item that registers is taken, as a watcher does; nothing shows it.
    static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                            GDBusMethodInvocation* invocation, gpointer) {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                  GError**, gpointer data) {
        const auto* self = static_cast<Impl*>(data);
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(self->host_registered);
        return nullptr;
    }

    void serve(std::promise<bool>& ready) {
        // Must come before the registration, because GDBus runs an object's handlers in the
        // context that is the thread's default when it is registered. The push also makes this
        // thread the context's owner, so the destructor's quit is queued here instead of running
        // in the caller's thread.
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        static const GDBusInterfaceVTable vtable{&Impl::method_call, &Impl::get_property, nullptr, {}};
        // Exported before the name is requested, so a client that sees the name appear can call
        // the object at once. An id of 0 means the export failed, and the request is then skipped.
        const guint object = bus && node ? g_dbus_connection_register_object(bus, "/StatusNotifierWatcher",
                                                                             node->interfaces[0], &vtable, this,
                                                                             nullptr, nullptr)
                                         : 0;
        GVariant* reply =
            object ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "RequestName",
                                                 g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                                 G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)
                   : nullptr;
        guint32 result = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        }
        // The promise lives on the constructor's stack, so `ready` must not be touched after this
        // line.
        ready.set_value(result == 1);  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
        if (result == 1) g_main_loop_run(loop);
        if (object) g_dbus_connection_unregister_object(bus, object);
        if (node) g_dbus_node_info_unref(node);
        if (bus) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(context);
    }
};

StatusNotifierWatcher::StatusNotifierWatcher(bool host_registered) : impl_(std::make_unique<Impl>()) {
    impl_->host_registered = host_registered;
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    std::promise<bool> ready;
    auto owned = ready.get_future();
    impl_->thread = std::thread([this, &ready] { impl_->serve(ready); });
    // Waits for serve() to report, which keeps the local promise alive for as long as the thread
    // uses it.
    impl_->owned = owned.get();
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
    // Quit from inside the loop's context, so a quit before the loop runs is not lost.
    g_main_context_invoke(
        impl_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl_->loop);
    // The thread uses the loop and context until serve() returns, so both are released after the
    // join.
    impl_->thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

bool StatusNotifierWatcher::owned() const { return impl_->owned; }

struct XembedTray::Impl {
    Display* display = nullptr;
    Window window = 0;
};

XembedTray::XembedTray() : impl_(std::make_unique<Impl>()) {
    impl_->display = XOpenDisplay(nullptr);
    if (!impl_->display) return;
    impl_->window = XCreateSimpleWindow(impl_->display, DefaultRootWindow(impl_->display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(impl_->display, XInternAtom(impl_->display, "_NET_SYSTEM_TRAY_S0", False), impl_->window,
                       CurrentTime);
    // The selection request is only buffered until this round trip; after it other clients can see
    // the owner.
    XSync(impl_->display, False);
}

XembedTray::~XembedTray() {
    if (!impl_->display) return;
    // The X server clears a selection when its owner window is destroyed.
    XDestroyWindow(impl_->display, impl_->window);
    XCloseDisplay(impl_->display);
}

// Asks the server on each call, so it turns false once another client takes the selection.
bool XembedTray::owned() const {
    return impl_->display &&
           XGetSelectionOwner(impl_->display, XInternAtom(impl_->display, "_NET_SYSTEM_TRAY_S0", False)) ==
               impl_->window;
}

}  // namespace velkora::desktop::test
