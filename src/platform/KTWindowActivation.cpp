#include "KTWindowActivation.h"

#include <QApplication>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};

} // namespace

void KTWindowActivation::activate(QWidget *window)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    if (!window || !window->isVisible())
        return;
    window->activateWindow();
    const QWidget *active = QApplication::activeWindow();
    if (active == window || (active && active->isVisible()))
        return;
    // The window system holds no request for a window that is already active: no focus event
    // follows, so the record is set here.
    if (hasWindowSystemFocus(window))
        QApplication::setActiveWindow(window);
}

bool KTWindowActivation::hasWindowSystemFocus(const QWidget *window)
{
    if (!window || !window->testAttribute(Qt::WA_WState_Created))
        return false;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const std::unique_ptr<xcb_get_input_focus_reply_t, FreeReply> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (!focus)
        return false;
    // The focus may be on a window inside this one: walk up to the root.
    const xcb_window_t target = xcb_window_t(window->winId());
    xcb_window_t current = focus->focus;
    for (int depth = 0; depth < 32 && current != XCB_NONE && current != XCB_INPUT_FOCUS_POINTER_ROOT;
         ++depth) {
        if (current == target)
            return true;
        const std::unique_ptr<xcb_query_tree_reply_t, FreeReply> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr));
        if (!tree || tree->parent == tree->root || tree->parent == XCB_NONE)
            return false;
        current = tree->parent;
    }
    return false;
}
