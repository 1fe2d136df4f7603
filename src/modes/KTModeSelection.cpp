/*
 * Reads and writes a mode's selection through the shared selection model, and keeps the mode's
 * displayed records beside it. Each setter edits the model in place and then announces the change
 * with the stored origin, so every view sharing the model refreshes. The readers check each
 * position against the current record list, so a stale position past the end is skipped rather
 * than read.
 */
#include "KTModeSelection.h"

#include "KTImageMO.h"

#include <algorithm>

KTModeSelection::KTModeSelection(KTSelectionModel &model, QObject *origin) : m_model(model), m_origin(origin)
{}

void KTModeSelection::setIndexes(const std::set<qsizetype> &indexes)
{
    // Replaces every position at once; the active index is not touched here.
    m_model.mutableSelection().mutableIndexes() = indexes;
    m_model.announce(m_origin);
}

void KTModeSelection::setActiveIndex(std::optional<qsizetype> index)
{
    m_model.mutableSelection().setActive(index);
    m_model.announce(m_origin);
}

QList<KTImageMO *> KTModeSelection::images() const
{
    return m_images.records();
}

void KTModeSelection::setImages(const QList<KTImageMO *> &images)
{
    m_images = images;
}

KTImageMO *KTModeSelection::imageAt(qsizetype index) const
{
    const QList<KTImageMO *> list = images();
    // Also null for a negative position, not only for one past the end.
    return index >= 0 && index < list.size() ? list.at(index) : nullptr;
}

KTImageMO *KTModeSelection::activeImage() const
{
    const std::optional<qsizetype> active = activeIndex();
    return active ? imageAt(*active) : nullptr;
}

void KTModeSelection::enumerateSelected(
    const std::function<void(KTImageMO *image, bool isActive, bool &stop)> &block) const
{
    if (!block)
        return;
    const QList<KTImageMO *> list = images();
    bool stop = false;
    const std::optional<qsizetype> active = activeIndex();
    for (qsizetype index : indexes()) {
        if (index < 0 || index >= list.size())
            continue;
        // `active == index` compares the optional with the position, so it is false whenever there
        // is no active index.
        block(list.at(index), active == index, stop);
        if (stop)
            break;
    }
}

QList<KTImageMO *> KTModeSelection::selectedImages() const
{
    QList<KTImageMO *> selected;
    enumerateSelected([&](KTImageMO *image, bool, bool &) { selected.append(image); });
    return selected;
}

qsizetype KTModeSelection::selectedCount() const
{
    const qsizetype size = images().size();
    const std::set<qsizetype> &selected = indexes();
    // Only positions inside the list count: with three records and positions {0, 2, 5} the result
    // is 2.
    return std::count_if(selected.begin(), selected.end(),
                         [size](qsizetype index) { return index >= 0 && index < size; });
}

QString KTModeSelection::countBadge() const
{
    const qsizetype count = selectedCount();
    // One selected record gives an empty badge; three give "3".
    return count >= 2 ? QString::number(count) : QString();
}
