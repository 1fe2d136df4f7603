#include "KTTransferMO.h"

#include "KTCatalogModel.h"
#include "KTObjectModel.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

struct Keys
{
    int startDate, report, tracked, ended;
};

const Keys &keys()
{
    static const Keys s_keys = [] {
        const KTEntityDescription &e = *KTCatalogModel::sharedModel()->entity(kTransferEntityName);
        return Keys{e.propertyIndex(kTransferStartDateValueKey), e.propertyIndex(kTransferReportValueKey),
                    e.propertyIndex(kTransferTrackedValueKey), e.propertyIndex(kTransferEndedValueKey)};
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
    setValue(keys().tracked, QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

bool KTTransferMO::isEnded() const
{
    return optionalValue<bool>(keys().ended).value_or(false);
}

void KTTransferMO::setEnded(bool ended)
{
    setValue(keys().ended, ended);
}
