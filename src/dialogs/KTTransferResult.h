#pragma once

#include "KTAlert.h"
#include "KTTransferReport.h"

#include <QCoreApplication>
#include <QString>

/// The words that tell the user how a move or copy of images into a folder ended. A job in which
/// every image landed under its own name, replacing nothing, is told by a short message (title()
/// and detail()); any other by the result window (resultAlert()), which tells every count: moved
/// or copied, already there, replaced (and how many of those were photos of the session), given
/// another name (with the names), not moved because the user cancelled, failed (with the
/// reasons). A job whose end the application did not outlive, a move
/// to the Trash too, is told at the next start (nextStartAlert()).
///
/// Threading: any thread (it only builds texts).
class KTTransferResult
{
    Q_DECLARE_TR_FUNCTIONS(KTTransferResult)

public:
    /// True when the short message tells it all.
    static bool isPlain(const KTTransferReport &report);
    /// The short message: "Moved 3 images", "to <folder>".
    static QString title(const KTTransferReport &report);
    static QString detail(const KTTransferReport &report);

    /// The result window: its message says how many of the images landed where, its text every
    /// other count, a line each.
    static KTAlert resultAlert(const KTTransferReport &report);

    /// The next start's word on a job whose report the application could not show: one cut short
    /// by a kill or a crash (what the store and the files showed), or one that ended as the
    /// application quit (the whole report).
    static KTAlert nextStartAlert(const KTTransferReport &report);
    /// The message of that alert, for whoever must recognise it.
    static QString nextStartMessage(const KTTransferReport &report);
};
