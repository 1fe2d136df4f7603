#pragma once

#include <functional>

class QWidget;

/// Lets the window system's close of a window through while a modal window blocks it.
///
/// Qt drops a close request from the window system (the title bar's close button, the window
/// manager's close key) for a window that a modal window blocks: a window under a sheet or a
/// modal question could not be closed at all, and the user's close was lost without a word. A
/// window handed to deliverTo() gets such a request, when its owner allows it then, as a call of
/// its close() does, so its closeEvent() decides as for any other close.
///
/// On X11 alone: the request is the window manager's WM_DELETE_WINDOW message, read before Qt
/// sees it. Elsewhere nothing changes.
///
/// Threading: main thread.
class KTBlockedWindowClose
{
public:
    /// From now on, a close that the window system asks of `window` while a modal window is shown
    /// reaches it (on the next turn of the event loop) when `allowed` answers true as the request
    /// comes; otherwise it is dropped, as Qt drops it. A close amid a question the application
    /// waits on could start what asked it again: the owner knows when its close is safe. Asking
    /// again for the same window replaces its `allowed`; a window that is destroyed is forgotten.
    static void deliverTo(QWidget *window, std::function<bool()> allowed);
};
