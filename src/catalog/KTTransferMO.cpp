/*
 * Stores one transfer journal's fields in its store record. The property index of each field is
 * looked up once, and list- and map-valued fields are kept as compact JSON byte arrays. Each
 * setter rewrites its whole field. Each getter parses the field back, so an absent or unreadable
 * value reads as an empty list or map. Rows and sizes go through JSON doubles, which are exact for
 * integers up to 2^53. File numbers go through decimal strings, so every quint64 survives.
 */
#include "KTTransferMO.h"

#include "KTCatalogModel.h"
#include "KTObjectModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Property indices of the Transfer entity, resolved by key from the shared catalogue model and
// used by every accessor below.
struct Keys
{
    int startDate, report, tracked, ended, copiedFiles, namesBefore, replacedPhotos;
};

const Keys &keys()
{
    // Runs once, on the first call; the language makes this static's initialisation thread-safe,
    // and later calls reuse the same indices.
    static const Keys s_keys = [] {
        const KTEntityDescription &e = *KTCatalogModel::sharedModel()->entity(kTransferEntityName);
        return Keys{
            e.propertyIndex(kTransferStartDateValueKey),     e.propertyIndex(kTransferReportValueKey),
            e.propertyIndex(kTransferTrackedValueKey),       e.propertyIndex(kTransferEndedValueKey),
            e.propertyIndex(kTransferCopiedFilesValueKey),   e.propertyIndex(kTransferNamesBeforeValueKey),
            e.propertyIndex(kTransferReplacedPhotosValueKey)};
    }();
    return s_keys;
}

} // namespace

QDateTime KTTransferMO::startDate() const
{
    return value(keys().startDate).toDateTime();
}

void KTTransferMO::setStartDate(const QDateTime &date)
{
    setValue(keys().startDate, date);
}

KTTransferReport KTTransferMO::report() const
{
    return KTTransferReport::fromJson(value(keys().report).toByteArray());
}

void KTTransferMO::setReport(const KTTransferReport &report)
{
    setValue(keys().report, report.toJson());
}

QList<KTTransferMO::Tracked> KTTransferMO::tracked() const
{
    QList<Tracked> records;
    // Each entry is a pair [row, path]. A value that is not a JSON array gives an empty list, and
    // a short entry reads as row 0 with an empty path.
    for (const QJsonValue &entry : QJsonDocument::fromJson(value(keys().tracked).toByteArray()).array()) {
        const QJsonArray pair = entry.toArray();
        records.append({qint64(pair.at(0).toDouble()), pair.at(1).toString()});
    }
    return records;
}

void KTTransferMO::setTracked(const QList<Tracked> &tracked)
{
    QJsonArray entries;
    for (const Tracked &record : tracked)
        entries.append(QJsonArray{double(record.row), record.path});
    // Stored without whitespace, for example [[12,"/photos/a.jpg"]] for row 12 at /photos/a.jpg.
    setValue(keys().tracked, QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

QList<KTTransferMO::CopiedFile> KTTransferMO::copiedFiles() const
{
    QList<CopiedFile> files;
    for (const QJsonValue &entry : QJsonDocument::fromJson(value(keys().copiedFiles).toByteArray()).array()) {
        const QJsonArray pair = entry.toArray();
        // Pairs here are [path, size], the reverse of tracked()'s [row, path].
        files.append({pair.at(0).toString(), qint64(pair.at(1).toDouble())});
    }
    return files;
}

void KTTransferMO::setCopiedFiles(const QList<CopiedFile> &files)
{
    QJsonArray entries;
    for (const CopiedFile &file : files)
        entries.append(QJsonArray{file.path, double(file.size)});
    setValue(keys().copiedFiles, QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

QHash<QString, quint64> KTTransferMO::namesBefore() const
{
    QHash<QString, quint64> names;
    const QJsonObject object = QJsonDocument::fromJson(value(keys().namesBefore).toByteArray()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        names.insert(it.key(), it.value().toString().toULongLong());
    return names;
}

void KTTransferMO::setNamesBefore(const QHash<QString, quint64> &names)
{
    QJsonObject object;
    for (auto it = names.begin(); it != names.end(); ++it)
        object.insert(it.key(), QString::number(it.value())); // a double would not hold every number
    setValue(keys().namesBefore, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QList<KTTransferMO::ReplacedPhoto> KTTransferMO::replacedPhotos() const
{
    QList<ReplacedPhoto> photos;
    for (const QJsonValue &entry :
         QJsonDocument::fromJson(value(keys().replacedPhotos).toByteArray()).array()) {
        const QJsonArray fields = entry.toArray();
        // Entries are [row, path, file number as a decimal string], the string following the same
        // rule as namesBefore().
        photos.append({qint64(fields.at(0).toDouble()), fields.at(1).toString(),
                       fields.at(2).toString().toULongLong()});
    }
    return photos;
}

void KTTransferMO::setReplacedPhotos(const QList<ReplacedPhoto> &photos)
{
    QJsonArray entries;
    for (const ReplacedPhoto &photo : photos)
        entries.append(QJsonArray{double(photo.row), photo.path, QString::number(photo.fileNumber)});
    setValue(keys().replacedPhotos, QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

bool KTTransferMO::isEnded() const
{
    // A record whose ended value was never set reads as not ended, so a job cut short before any
    // end is written still counts as unfinished.
    return optionalValue<bool>(keys().ended).value_or(false);
}

void KTTransferMO::setEnded(bool ended)
{
    setValue(keys().ended, ended);
}
