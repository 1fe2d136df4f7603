#pragma once

class QWidget;

/// Keeps the application's record of its active window in step with the window system.
///
/// Qt hands the window system's activation of a window that a window-modal sheet blocks on to the
/// sheet. When the sheet then closes while the window system keeps the keyboard focus on the
/// window (it was there all along, so no later focus event comes), the application is left with
/// no active window although the window has the keyboard: its shortcuts and menus do nothing
/// until a click. takeBack() mends that record from what the window system says.
///
/// Threading: main thread.
class KTWindowActivation
{
public:
    /// Asks the window system to activate `window`, and makes it the application's active window
    /// at once when the window system already gives it the keyboard while the application has no
    /// visible active window. Never takes the focus from another program.
    static void activate(QWidget *window);

    /// Whether the window system's keyboard focus is in `window` (the window or one inside it);
    /// false when it is elsewhere or the platform cannot tell (offscreen, Wayland).
    static bool hasWindowSystemFocus(const QWidget *window);
};
