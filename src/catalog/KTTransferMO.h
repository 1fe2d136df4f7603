#pragma once

#include "KTManagedObject.h"
#include "KTTransferReport.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

/// The journal of one move or copy of images into a folder, or of one move of images to the Trash
/// (entity "Transfer"), kept in the session store from before the first file is touched until the
/// user has been told how it ended. A move (or a trash) also notes the records whose file was at
/// its path as it began: a record of those still in a store whose job never ended names a file the
/// job may have taken (the next start looks; see KTTransferJournal). A copy notes the files it
/// copies with their sizes and the names in its folder that a copy could land under, so the next
/// start can count the copies there. A job notes a photo of the session whose file it is about to
/// replace before it does.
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

    /// A file a copy takes, and its size as the copy began.
    struct CopiedFile
    {
        QString path;
        qint64 size = 0;
        bool operator==(const CopiedFile &other) const = default;
    };
    /// A photo of the session outside the job whose file the job replaces: its record, its path
    /// and the file number of its file before.
    struct ReplacedPhoto
    {
        qint64 row = 0;
        QString path;
        quint64 fileNumber = 0;
        bool operator==(const ReplacedPhoto &other) const = default;
    };

    QDateTime startDate() const;
    void setStartDate(const QDateTime &date);
    /// The job's report: as it began (with the copies counted as they land) until it ends, then
    /// the whole report.
    KTTransferReport report() const;
    void setReport(const KTTransferReport &report);
    QList<Tracked> tracked() const;
    void setTracked(const QList<Tracked> &tracked);
    /// A copy's files, in the job's order.
    QList<CopiedFile> copiedFiles() const;
    void setCopiedFiles(const QList<CopiedFile> &files);
    /// For a copy: the names in its folder, as it began, that a copy of its files could land
    /// under, with the file numbers of the files they named.
    QHash<QString, quint64> namesBefore() const;
    void setNamesBefore(const QHash<QString, quint64> &names);
    QList<ReplacedPhoto> replacedPhotos() const;
    void setReplacedPhotos(const QList<ReplacedPhoto> &photos);
    /// True once the job has run to its end (or the next start has settled one that did not):
    /// the report is complete and waits to be told.
    bool isEnded() const;
    void setEnded(bool ended);
};
