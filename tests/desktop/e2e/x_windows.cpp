/*
 * Inspects and drives another process's windows through Xlib. Each public function opens its own
 * display connection and closes it on return, so no state is kept between calls; without a display
 * they give an empty list or false. Window ids belong to the X server, not to a connection, so an
 * id found by shown_windows() can be passed to the other two.
 */
#include "e2e/x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace velkora::desktop::test {

namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

DisplayPtr open_display() { return DisplayPtr(XOpenDisplay(nullptr), &XCloseDisplay); }

// Xlib hands format 32 items over as longs, 8 bytes wide on 64-bit Linux, hence the cast. A window
// without the property still reads with Success, but with format 0 and no items, which the checks
// turn down.
bool owned_by(Display* display, Window window, Atom pid_atom, pid_t pid) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                         &after, &data) == Success;
    const bool owned = read && data && format == 32 && count == 1 &&
                       static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    return owned;
}

}  // namespace

std::vector<unsigned long> shown_windows(pid_t pid) {
    std::vector<unsigned long> found;
    auto display = open_display();
    if (!display) return found;
    // Looks the atom up without creating it: if no client ever named it, no window can carry it.
    const Atom pid_atom = XInternAtom(display.get(), "_NET_WM_PID", True);
    if (pid_atom == None) return found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &count)) return found;
    // XQueryTree lists children from the bottom of the stack to the top, and the result keeps that
    // order.
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display.get(), children[i], &attributes) && attributes.map_state == IsViewable &&
            owned_by(display.get(), children[i], pid_atom, pid))
            found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
}

bool request_close(unsigned long window) {
    auto display = open_display();
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. True means
    // the request was sent, not that the window closed.
    const bool sent = XSendEvent(display.get(), window, False, NoEventMask, &event) != 0;
    XSync(display.get(), False);
    return sent;
}

bool capture_window(unsigned long window, const std::string& png_path) {
    auto display = open_display();
    if (!display) return false;
    XWindowAttributes attributes{};
    // XGetImage raises an X error on a window that is not viewable, so that is ruled out first.
    if (!XGetWindowAttributes(display.get(), window, &attributes) || attributes.map_state != IsViewable) return false;
    XImage* image = XGetImage(display.get(), window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, attributes.width, attributes.height);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Rows may be padded, so the offset uses the stride and not width * 3: a row 5 pixels
            // wide holds 15 bytes but can take 16.
            guchar* at = pixels + y * stride + x * 3;
            // Shifts each channel down by the trailing zeros of its mask. With a red mask of
            // 0xff0000 the shift is 16, and pixel 0x336699 gives 0x33 for red.
            at[0] = static_cast<guchar>((pixel & image->red_mask) >> __builtin_ctzl(image->red_mask));
            at[1] = static_cast<guchar>((pixel & image->green_mask) >> __builtin_ctzl(image->green_mask));
            at[2] = static_cast<guchar>((pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
        }
    }
    XDestroyImage(image);
    const bool saved = gdk_pixbuf_save(pixbuf, png_path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return saved;
}

}  // namespace velkora::desktop::test
