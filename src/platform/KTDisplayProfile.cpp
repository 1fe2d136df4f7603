/*
 * Reads the root window's _ICC_PROFILE property over Qt's own xcb connection, and returns empty at
 * the first step that fails.
 */
#include "KTDisplayProfile.h"

#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

struct FreeReply
{
    // xcb allocates its replies with malloc, so they are freed with free().
    void operator()(void *reply) const { std::free(reply); }
};

} // namespace

QByteArray KTDisplayProfile::iccProfile()
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return {};
    static const char kName[] = "_ICC_PROFILE";
    // only_if_exists is 1, so an atom that nobody has made comes back as XCB_ATOM_NONE instead of
    // being created.
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof(kName) - 1, kName), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return {};
    // The length is asked for in 32-bit words.
    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> property(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_ANY, 0, kMostBytes / 4), nullptr));
    // bytes_after above 0 means the property is longer than the kMostBytes asked for (1,048,576
    // words), so a cut profile is never returned; format 8 means a byte array.
    if (!property || property->format != 8 || property->bytes_after > 0)
        return {};
    const int length = xcb_get_property_value_length(property.get());
    if (length <= 0)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(property.get())), length);
}
