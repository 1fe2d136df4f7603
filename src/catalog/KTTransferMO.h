#pragma once

#include "KTManagedObject.h"
#include "KTTransferReport.h"

#include <QDateTime>
#include <QList>
#include <QString>

/// The journal of one move or copy of images into a folder, or of one move of images to the Trash
/// (entity "Transfer"), kept in the session store from before the first file is touched until the
/// user has been told how it ended. A move (or a trash) also notes the records whose file was at
/// its path as it began: a record of those still in a store whose job never ended names a file the
/// job may have taken (the next start looks; see KTTransferJournal).
///
/// Threading: as any record (see KTStoreObject).
class KTTransferMO : public KTManagedObject
{
public:
    /// A record of a move and the path its file had as the move began.
    struct Tracked
    {
        qint64 row = 0;
        QString path;
        bool operator==(const Tracked &other) const = default;
    };

    QDateTime startDate() const;
    void setStartDate(const QDateTime &date);
    /// The job's report: as it began (with the copies counted as they land) until it ends, then
    /// the whole report.
    KTTransferReport report() const;
    void setReport(const KTTransferReport &report);
    QList<Tracked> tracked() const;
    void setTracked(const QList<Tracked> &tracked);
    /// True once the job has run to its end (or the next start has settled one that did not):
    /// the report is complete and waits to be told.
    bool isEnded() const;
    void setEnded(bool ended);
};
