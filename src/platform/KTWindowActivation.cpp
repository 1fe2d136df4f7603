#include "KTWindowActivation.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSet>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};

/// Where the window system's keyboard focus is, as far as this application is concerned.
enum class KeyboardFocus
{
    /// The platform cannot tell (offscreen, Wayland).
    Unknown,
    /// On no program's window: none, the pointer's root, the root window or a window of the
    /// manager's own (a focused window went and the manager has not focused another yet).
    Nowhere,
    /// On a window of this application, shown or hidden.
    ThisApplication,
    /// On another program's window.
    Elsewhere,
};

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

/// The window that has the focus, then its parents up to the root (at most 32).
QList<xcb_window_t> focusAndItsParents(xcb_connection_t *connection, xcb_window_t *root)
{
    QList<xcb_window_t> chain;
    const std::unique_ptr<xcb_get_input_focus_reply_t, FreeReply> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (!focus)
        return chain;
    xcb_window_t current = focus->focus;
    chain.append(current);
    for (int depth = 0; depth < 32 && current != XCB_NONE && current != XCB_INPUT_FOCUS_POINTER_ROOT;
         ++depth) {
        const std::unique_ptr<xcb_query_tree_reply_t, FreeReply> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr));
        if (!tree)
            break;
        *root = tree->root;
        if (tree->parent == XCB_NONE)
            break;
        current = tree->parent;
        chain.append(current);
    }
    return chain;
}

/// The window the window manager names active (_NET_ACTIVE_WINDOW on `root`): XCB_NONE when it
/// names none, nullopt when it says nothing (no such manager).
std::optional<xcb_window_t> managersActiveWindow(xcb_connection_t *connection, xcb_window_t root)
{
    static const char kName[] = "_NET_ACTIVE_WINDOW";
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof(kName) - 1, kName), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE || root == XCB_NONE)
        return std::nullopt;
    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> property(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!property || property->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(property.get()) < 4)
        return std::nullopt;
    return *static_cast<const xcb_window_t *>(xcb_get_property_value(property.get()));
}

KeyboardFocus keyboardFocus()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return KeyboardFocus::Unknown;
    xcb_window_t root = XCB_NONE;
    const QList<xcb_window_t> chain = focusAndItsParents(connection, &root);
    if (chain.isEmpty())
        return KeyboardFocus::Unknown;
    const xcb_window_t focus = chain.first();
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == root)
        return KeyboardFocus::Nowhere;
    QSet<xcb_window_t> ours;
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (window->testAttribute(Qt::WA_WState_Created))
            ours.insert(xcb_window_t(window->internalWinId()));
    }
    for (const xcb_window_t window : chain) {
        if (ours.contains(window))
            return KeyboardFocus::ThisApplication;
    }
    // A window of the manager's own holds the focus while it names no window active (between two
    // of ours, for one); a window it names active that is not ours is another program's.
    const std::optional<xcb_window_t> managed = managersActiveWindow(connection, root);
    if (managed && (*managed == XCB_NONE || ours.contains(*managed)))
        return KeyboardFocus::Nowhere;
    return KeyboardFocus::Elsewhere;
}

/// The shown modal window that keeps `window` from taking input, as Qt blocks it (a window-modal
/// one blocks the windows it hangs on, and the windows hanging on those); null when none does.
QWidget *blockingModal(const QWidget *window)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == window || !modal->isVisible())
        return nullptr;
    if (modal->windowModality() == Qt::ApplicationModal)
        return modal;
    const QWindow *handle = window->windowHandle();
    const QWindow *modalHandle = modal->windowHandle();
    if (!handle || !modalHandle)
        return nullptr;
    for (const QWindow *blocked = handle; blocked; blocked = blocked->transientParent()) {
        for (const QWindow *under = modalHandle->transientParent(); under; under = under->transientParent()) {
            if (under == blocked)
                return modal;
        }
    }
    return nullptr;
}

} // namespace

void KTWindowActivation::activate(QWidget *window)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!window || !window->isVisible())
        return;
    if (QWidget *modal = blockingModal(window))
        window = modal;
    const KeyboardFocus focus = keyboardFocus();
    if (focus == KeyboardFocus::Elsewhere)
        return;
    window->activateWindow();
    const QWidget *active = QApplication::activeWindow();
    if (active == window || (active && active->isVisible() && !blockingModal(active)))
        return;
    // The window manager may keep the focus where it is (no focus event then follows) or move it
    // after the hand-over (its events then only confirm the record).
    if (focus != KeyboardFocus::Unknown)
        QApplication::setActiveWindow(window);
}
