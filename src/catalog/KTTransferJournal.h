#pragma once

#include "KTTransferMO.h"
#include "KTTransferReport.h"

#include <QList>
#include <QSet>

class KTImageGroupMO;
class KTImageMO;
class KTObjectContext;

/// The journal of the moves and copies of images, and of their moves to the Trash, in the session
/// store (KTTransferMO records): how a job notes itself before it touches a file, how the next
/// start settles a job that the application did not outlive (a quit, a kill or a crash cut it
/// short), and which ended jobs still wait to be told to the user.
///
/// A move (or a trash) deletes each record once its file has left, and the deletes reach the store
/// within the prompt save; a job whose end is not in the store may still name files it took. Its
/// journal lists the records whose file was at its path as it began, so the next start can look:
/// a listed record no longer in the store left with its file; one still there whose file has
/// left its path (while that path's folder is there, and for a move the job's folder too: not a
/// drive that is away) was moved too and leaves the session now; the others stayed, their files
/// where they are. A file half written at the destination never counts: its source is still in
/// place. A copy is counted in its folder: the files that were not there as it began and that
/// have the size of a file it copied, under that file's name or a numbered one. A photo of the
/// session whose file the job was about to replace leaves the session when another file (or none)
/// is at its path now.
///
/// Threading: on the thread of the context given (the main context, or a child inside its
/// perform block), but for filesInPlace(), which reads only the file system.
class KTTransferJournal
{
public:
    /// Notes a job in `context`: its report as it begins (operation, folder, total) and, for a
    /// move, those of `images` whose file is at its path now; for a copy, the files of `images`
    /// with their sizes and the names in the folder that their copies could land under. Reads the
    /// files and the folder. Returns the new record.
    static KTTransferMO *begin(KTObjectContext &context, const KTTransferReport &report,
                               const QList<KTImageMO *> &images);
    /// Notes a job with the records given as in place (see filesInPlace()); a copy notes none.
    static KTTransferMO *beginWithFilesInPlace(KTObjectContext &context, const KTTransferReport &report,
                                               const QList<KTTransferMO::Tracked> &inPlace);
    /// Those of `records` whose file is at its path now (a stat each). Any thread.
    static QList<KTTransferMO::Tracked> filesInPlace(const QList<KTTransferMO::Tracked> &records);

    /// Settles every job of `context` (the main context, just read from the store) that never
    /// reached its end: the records of files it moved leave the context, and the job ends with
    /// the report of what was found (cutShort). Reads the files of the jobs' records (a stat
    /// each). Returns the similar groups those records were in, for the caller to settle. The
    /// changes are saved with the context's next save; the undo history is the caller's.
    static QSet<KTImageGroupMO *> settleJobsCutShort(KTObjectContext &context);

    /// The reports of the ended jobs still in `context`, oldest first.
    static QList<KTTransferReport> reportsToTell(KTObjectContext &context);
    /// Deletes the ended jobs of `context`: their reports have been told.
    static void forgetToldJobs(KTObjectContext &context);
};
