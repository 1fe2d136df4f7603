/*
 * This installs one X11 native event filter per application. While a modal window is up, it
 * catches the window manager's delete requests for registered windows whose allowed() check
 * passes. It closes those windows on the next event-loop turn. On other platforms, or without a
 * connection, deliverTo() does nothing.
 */
#include "KTBlockedWindowClose.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

struct FreeReply
{
    // XCB replies are allocated with malloc, so they are released with free().
    void operator()(void *reply) const { std::free(reply); }
};

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(std::strlen(name)), name), nullptr));
    // If there is no reply, the answer is XCB_ATOM_NONE, and then nativeEventFilter() passes every
    // event through.
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

/// Reads the window manager's close requests before Qt does; a child of the application.
class CloseRequestFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    CloseRequestFilter(xcb_connection_t *connection, QObject *application)
        : QObject(application), m_protocols(internAtom(connection, "WM_PROTOCOLS")),
          m_deleteWindow(internAtom(connection, "WM_DELETE_WINDOW"))
    {}

    void add(QWidget *window, std::function<bool()> allowed)
    {
        // Registering a window again replaces its check. Entries whose window is gone are dropped
        // at the same time.
        m_windows.removeIf(
            [window](const Watched &watched) { return !watched.window || watched.window == window; });
        m_windows.append({window, std::move(allowed)});
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || m_deleteWindow == XCB_ATOM_NONE)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // Masking with 0x7f clears the bit that marks an event sent by another client, which is
        // how window managers send WM_PROTOCOLS.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *request = reinterpret_cast<const xcb_client_message_event_t *>(event);
        // A delete request is a 32-bit WM_PROTOCOLS message whose first word is WM_DELETE_WINDOW.
        if (request->format != 32 || request->type != m_protocols ||
            request->data.data32[0] != m_deleteWindow)
            return false;
        // With no modal window Qt delivers the close itself, and it never blocks a modal window.
        const QWindow *modal = QGuiApplication::modalWindow();
        if (!modal)
            return false;
        for (const Watched &watched : std::as_const(m_windows)) {
            const QPointer<QWidget> window = watched.window;
            // Windows are matched by native window ID.
            if (!window || window->internalWinId() != WId(request->window))
                continue;
            // Returning false leaves the event to Qt. That covers the modal window itself, a
            // window with no check, and a check that refuses.
            if (window->windowHandle() == modal || !watched.allowed || !watched.allowed())
                return false;
            // Not from within the window system's event: the close may show a question.
            QTimer::singleShot(0, window, [window] {
                if (window)
                    window->close();
            });
            // Returning true consumes the event, so Qt does not handle it again.
            return true;
        }
        return false;
    }

private:
    struct Watched
    {
        QPointer<QWidget> window;
        std::function<bool()> allowed;
    };

    xcb_atom_t m_protocols;
    xcb_atom_t m_deleteWindow;
    QList<Watched> m_windows;
};

// This is a QPointer, so it turns null once the application deletes the filter, and a later call
// builds a new one.
QPointer<CloseRequestFilter> s_filter;

} // namespace

void KTBlockedWindowClose::deliverTo(QWidget *window, std::function<bool()> allowed)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // This returns without registering when the window is null or there is no application.
    if (!window || !QCoreApplication::instance())
        return;
    // The filter goes with its application.
    if (!s_filter) {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            return;
        s_filter = new CloseRequestFilter(x11->connection(), QCoreApplication::instance());
        QCoreApplication::instance()->installNativeEventFilter(s_filter);
    }
    s_filter->add(window, std::move(allowed));
}
