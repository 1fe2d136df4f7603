#include "KTTimeLineImagesGroupsView.h"

#include "KTImageMO.h"
#include "KTTimeLineImagesGroupsCell.h"

#include <QTimeZone>

bool KTTimeLineImagesGroupsView::isSameDay(const QDateTime &a, const QDateTime &b)
{
    return a.isValid() && b.isValid() && a.toLocalTime().date() == b.toLocalTime().date();
}

void KTTimeLineImagesGroupsView::reloadData()
{
    // The day flags decide the rows' heights, so they are known before the rows are measured. Each
    // group's day in the local calendar is worked out once, through the system's time zone read
    // once: a conversion to local time looks at the system's zone file each time (5,500 times for
    // a day of 20,000 photos, most of the timeline's show).
    const qsizetype groups = numberOfGroups();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    std::vector<QDate> days(static_cast<std::size_t>(groups));
    for (qsizetype index = 0; index < groups; ++index) {
        const QList<KTImageMO *> images = imagesForGroupAtIndex(index);
        if (images.isEmpty() || !images.first())
            continue;
        const QDateTime stamp = images.first()->timeStamp();
        if (stamp.isValid())
            days[std::size_t(index)] = stamp.toTimeZone(zone).date();
    }
    m_showDaySection.assign(std::size_t(groups), false);
    m_lastInDay.assign(std::size_t(groups), false);
    for (std::size_t index = 0; index < days.size(); ++index) {
        const QDate &day = days[index];
        if (!day.isValid())
            continue;
        m_showDaySection[index] = index == 0 || days[index - 1] != day;
        m_lastInDay[index] = index + 1 == days.size() || days[index + 1] != day;
    }
    KTImagesGroupsView::reloadData();
}

bool KTTimeLineImagesGroupsView::showsDaySectionForGroupAtIndex(qsizetype index) const
{
    return index >= 0 && index < qsizetype(m_showDaySection.size()) && m_showDaySection[std::size_t(index)];
}

bool KTTimeLineImagesGroupsView::isLastInDayGroupAtIndex(qsizetype index) const
{
    return index >= 0 && index < qsizetype(m_lastInDay.size()) && m_lastInDay[std::size_t(index)];
}

KTGrouppedImagesCellView *KTTimeLineImagesGroupsView::newCell()
{
    auto *row = new KTTimeLineImagesGroupsCell(this);
    row->setCellBordersHidden(true);
    return row;
}

KTGroupRowLayout KTTimeLineImagesGroupsView::rowLayoutForGroupAtIndex(qsizetype index) const
{
    return KTTimeLineImagesGroupsCell::timelineLayout(showsDaySectionForGroupAtIndex(index));
}

void KTTimeLineImagesGroupsView::prepareRow(KTGrouppedImagesCellView *row, qsizetype index)
{
    KTImagesGroupsView::prepareRow(row, index);
    if (auto *timeline = qobject_cast<KTTimeLineImagesGroupsCell *>(row)) {
        timeline->setShowDaySection(showsDaySectionForGroupAtIndex(index));
        timeline->setLastInDay(isLastInDayGroupAtIndex(index));
    }
}

void KTTimeLineImagesGroupsView::resetCell(KTGrouppedImagesCellView *row)
{
    KTImagesGroupsView::resetCell(row);
    if (auto *timeline = qobject_cast<KTTimeLineImagesGroupsCell *>(row)) {
        timeline->setLastInDay(false);
        timeline->setShowDaySection(false);
    }
}
