/*
 * Turns a transfer report into a compact JSON object with one key per field, and back. The
 * operation is stored as one of three words, and each renamed file as a [from, to] pair. Reading
 * is lenient: a missing key reads as 0, false or empty, and an unknown operation word reads as a
 * copy.
 */
#include "KTTransferReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Key names as stored; renaming one makes reports already in the store read that field back at its
// default.
const QLatin1String kOperationKey("operation");
const QLatin1String kFolderKey("folder");
const QLatin1String kTotalKey("total");
const QLatin1String kTransferredKey("transferred");
const QLatin1String kFailuresKey("failures");
const QLatin1String kCancelledKey("cancelled");
const QLatin1String kReplacedKey("replaced");
const QLatin1String kReplacedSessionPhotosKey("replacedSessionPhotos");
const QLatin1String kAlreadyThereKey("alreadyThere");
const QLatin1String kRenamedKey("renamed");
const QLatin1String kCutShortKey("cutShort");
const QLatin1String kMove("move");
const QLatin1String kCopy("copy");
const QLatin1String kTrash("trash");

// Any value the switch does not return for falls to "copy", matching fromJson's fallback for an
// unknown word.
QLatin1String nameOf(KTTransferReport::Operation operation)
{
    switch (operation) {
    case KTTransferReport::Operation::Move:
        return kMove;
    case KTTransferReport::Operation::Trash:
        return kTrash;
    case KTTransferReport::Operation::Copy:
        break;
    }
    return kCopy;
}

} // namespace

QByteArray KTTransferReport::toJson() const
{
    QJsonArray renamedFiles;
    for (const Renamed &file : renamed)
        renamedFiles.append(QJsonArray{file.from, file.to});
    // For example
    // {"operation":"move","folder":"/x","total":3,"transferred":2,...,"cutShort":false}.
    const QJsonObject object{
        {kOperationKey, nameOf(operation)},
        {kFolderKey, folder},
        {kTotalKey, total},
        {kTransferredKey, transferred},
        {kFailuresKey, QJsonArray::fromStringList(failures)},
        {kCancelledKey, cancelled},
        {kReplacedKey, replaced},
        {kReplacedSessionPhotosKey, replacedSessionPhotos},
        {kAlreadyThereKey, alreadyThere},
        {kRenamedKey, renamedFiles},
        {kCutShortKey, cutShort},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

KTTransferReport KTTransferReport::fromJson(const QByteArray &json)
{
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    KTTransferReport report;
    // Empty, invalid or non-object JSON parses to an empty object, so the result is a default
    // report: a Copy with total 0.
    if (object.isEmpty())
        return report;
    const QString operation = object.value(kOperationKey).toString();
    report.operation = operation == kMove    ? Operation::Move
                       : operation == kTrash ? Operation::Trash
                                             : Operation::Copy;
    report.folder = object.value(kFolderKey).toString();
    // toInt() gives 0 for a missing or non-numeric value; the same holds for each count below.
    report.total = object.value(kTotalKey).toInt();
    report.transferred = object.value(kTransferredKey).toInt();
    for (const QJsonValue &failure : object.value(kFailuresKey).toArray())
        report.failures.append(failure.toString());
    report.cancelled = object.value(kCancelledKey).toInt();
    report.replaced = object.value(kReplacedKey).toInt();
    report.replacedSessionPhotos = object.value(kReplacedSessionPhotosKey).toInt();
    report.alreadyThere = object.value(kAlreadyThereKey).toInt();
    for (const QJsonValue &file : object.value(kRenamedKey).toArray()) {
        const QJsonArray names = file.toArray();
        // A pair shorter than two names reads the missing names as empty strings.
        report.renamed.append({names.at(0).toString(), names.at(1).toString()});
    }
    report.cutShort = object.value(kCutShortKey).toBool();
    return report;
}
