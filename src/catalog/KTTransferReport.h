#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

/// What one move or copy of images into a folder, or one move of images to the Trash, did, for the
/// user: the counts of the window shown when the job ends, or of the next start's word on a job the
/// application did not outlive. Kept in the store (KTTransferMO) as JSON while it waits to be told.
///
/// Threading: a plain value.
struct KTTransferReport
{
    enum class Operation
    {
        Move,
        Copy,
        /// The files of images moved to the desktop's Trash (no folder; the images of an external
        /// catalogue are not counted: their files stay).
        Trash
    };
    /// A file that landed under another name than its own, a file of that name being there.
    struct Renamed
    {
        QString from;
        QString to;
        bool operator==(const Renamed &other) const = default;
    };

    Operation operation = Operation::Copy;
    QString folder;
    /// The images of the job.
    int total = 0;
    /// The images whose main file landed (for a trash: whose files are in the Trash).
    int transferred = 0;
    /// "<file name>: <reason>" for every file that did not land, in the job's order; for a trash,
    /// the sentences that tell why images stayed (KTImageTrasher::explanation()).
    QStringList failures;
    /// The images left untouched because the user cancelled (the name question or the progress).
    int cancelled = 0;
    /// The images whose file took the place of a file of its name, as the user chose.
    int replaced = 0;
    /// Of the files replaced, those that were photos of the session (outside the job): their
    /// records left the session with them.
    int replacedSessionPhotos = 0;
    /// The images whose files were in the destination folder already: neither moved nor copied
    /// (a move leaves them in the session).
    int alreadyThere = 0;
    /// The images whose main file landed under another name, in the job's order (file names).
    QList<Renamed> renamed;
    /// The job never reached its end (the application was killed or crashed): the counts are
    /// those the next start found; failures, replacements and other names are not known.
    bool cutShort = false;

    /// The images that did not land, whatever the reason.
    int notTransferred() const { return total - transferred; }

    QByteArray toJson() const;
    /// A report of toJson(); an empty report (total 0) when `json` is not one.
    static KTTransferReport fromJson(const QByteArray &json);

    bool operator==(const KTTransferReport &other) const = default;
};
