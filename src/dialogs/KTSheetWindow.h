#pragma once

#include "KTTopBarLessWindow.h"

#include <QPointer>
#include <QWindow>

/// A sheet: a frameless panel that hangs from the bottom of a window's title strip, centred on
/// the window, and keeps the window from taking input while it is shown (window-modal). It is a
/// window of its own that follows its presenting window's moves and resizes. A dialog of the
/// presenting window whose title bar it would cover moves down below it.
///
/// beginSheet() shows it and returns at once: no nested event loop runs, so the caller and the
/// main loop go on while the sheet is up.
///
/// Threading: main thread only.
class KTSheetWindow : public KTTopBarLessWindow
{
    Q_OBJECT
public:
    explicit KTSheetWindow(QWidget *parent = nullptr);
    ~KTSheetWindow() override;

    /// Where sheets of `window` open, in its own coordinates: the bottom of its title strip for a
    /// KTWindow (sheetTopY()), the top of the window otherwise.
    static double sheetTopY(const QWidget *window);

    /// Shows the sheet on `window`'s window and gives it the keyboard (KTWindowActivation);
    /// nothing for a null window. A sheet already shown on another window moves to this one.
    void beginSheet(QWidget *window);
    /// Hides the sheet and gives the activation back to the window that had it when the sheet
    /// began (the presenting window, or one shown over it), or else to the presenting window.
    void endSheet();
    bool isSheetShown() const { return isVisible(); }
    QWidget *presentingWindow() const { return m_presentingWindow; }

    /// Places the sheet at the presenting window's sheet top, centred; nothing without one.
    void positionSheet();

public slots:
    /// Escape does not close a sheet: its owner ends it.
    void reject() override;

signals:
    /// The window system asked to close the shown sheet (the window manager's close key while the
    /// sheet has the keyboard). The sheet stays: what the close means is its owner's to say.
    void closeRequested();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    /// Gives the activation back to the presenting window when it landed on the sheet after the
    /// sheet was hidden.
    void returnStrayActivation();
    /// Sends a key that reached the sheet after it was hidden to the focused widget of the window
    /// that has the activation back (windowToReactivate()), made the application's active window,
    /// so that its shortcuts answer the key; false while the sheet is shown.
    bool handOnStrayKey(QEvent *event);
    /// Hands a key the window system brought to the presenting window after the sheet was hidden,
    /// while the application records the sheet or no window as active, to that window again, once
    /// it is made active; false when the key needs no hand-over.
    bool takeBackMissedKey(QEvent *event);
    /// Moves the dialogs kept above the presenting window that the sheet covers the top of to
    /// just below the sheet (as far as the screen allows), so their title bar stays in reach.
    /// Frameless ones, which have no title bar, stay where they were laid.
    void uncoverDialogs();
    /// The window active when the sheet began, while it is shown; else the presenting window.
    QWidget *windowToReactivate() const;

    QPointer<QWidget> m_presentingWindow;
    /// The presenting window's window-system window, whose keys the sheet watches.
    QPointer<QWindow> m_presentingHandle;
    QPointer<QWidget> m_activeBeforeSheet;
};
