#pragma once

class QWidget;

/// Keeps the application's record of its active window in step with the window system when the
/// keyboard is handed from one window to another (a sheet that begins or ends, the sources window
/// that closes).
///
/// Qt hands the window system's activation of a window that a window-modal sheet blocks on to the
/// sheet: it asks the window manager to activate the sheet and records no active window until the
/// manager has done so. A sheet that closes before that, or a manager that keeps the focus on the
/// window, leaves the application with no active window although the keyboard is on its window:
/// its shortcuts and menus do nothing until a click (Quit included). activate() records the window
/// that is to have the keyboard at once, whatever order the window manager's focus events then come
/// in, as long as the keyboard is with this application or with no window at all.
///
/// Threading: main thread.
class KTWindowActivation
{
public:
    /// Hands the keyboard to `window`, or to the shown modal window that blocks it: asks the window
    /// system to activate it, and makes it the application's active window at once when the window
    /// system's keyboard focus is on a window of this application (shown or just hidden) or on
    /// none. Leaves the record alone while another shown window that takes input is active. Does
    /// nothing while another program has the keyboard (the focus is never taken from it), nor for a
    /// null or hidden window.
    static void activate(QWidget *window);
};
