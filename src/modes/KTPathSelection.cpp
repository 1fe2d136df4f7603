/*
 * Keeps a review mode's selection by file path so it can be found again after the mode's list is
 * rebuilt. A list is given either as records or as a source function; positions are found through
 * an optional locator or through a path-to-position hash made lazily. The hash records the store's
 * lifetime epoch when it is built and is rebuilt whenever that epoch has moved. remember() stores
 * the selected and active paths, findRemembered() maps them back to positions, and clipped() fits
 * a selection into a list of a given size.
 */
#include "KTPathSelection.h"

#include "KTImageMO.h"

void KTPathSelection::setImages(const QList<KTImageMO *> &images, Locator locator)
{
    m_images = images;
    // Dropping any earlier source makes images() read this list.
    m_source = {};
    m_locator = std::move(locator);
    m_pathToIndex.clear();
    m_mapMade = false;
    // Without a locator every look-up goes through the map, so it is made at once; with one it
    // waits until the locator cannot answer.
    if (!m_locator)
        makeMap();
}

void KTPathSelection::setImages(Source source, Locator locator)
{
    m_images.clear();
    m_source = std::move(source);
    m_locator = std::move(locator);
    m_pathToIndex.clear();
    m_mapMade = false;
    if (!m_locator)
        makeMap();
}

QList<KTImageMO *> KTPathSelection::images() const
{
    return m_source ? m_source() : m_images.records();
}

void KTPathSelection::makeMap() const
{
    const QList<KTImageMO *> images = this->images();
    m_pathToIndex.clear();
    m_pathToIndex.reserve(images.size());
    for (qsizetype index = 0; index < images.size(); ++index) {
        const QString path = images.at(index)->path();
        if (!path.isEmpty())
            m_pathToIndex.insert(path, index);
    }
    m_mapMade = true;
    m_mapEpoch = KTStoreObject::lifetimeEpoch();
}

bool KTPathSelection::isMapCurrent() const
{
    return m_mapMade && m_mapEpoch == KTStoreObject::lifetimeEpoch();
}

const QHash<QString, qsizetype> &KTPathSelection::pathToIndexMap() const
{
    if (!isMapCurrent())
        makeMap();
    return m_pathToIndex;
}

void KTPathSelection::clear()
{
    m_images.clear();
    m_source = {};
    m_locator = {};
    m_pathToIndex.clear();
    // Marked as made at the current epoch with an empty map, so later look-ups find nothing
    // without rebuilding it.
    m_mapMade = true;
    m_mapEpoch = KTStoreObject::lifetimeEpoch();
}

std::optional<qsizetype> KTPathSelection::indexOfPath(const QString &path) const
{
    if (path.isEmpty())
        return std::nullopt;
    // The locator is asked only while no map exists; once a fallback has built the map, the map
    // answers every later look-up until the next setImages.
    if (m_locator && !m_mapMade) {
        if (const std::optional<qsizetype> found = m_locator(images(), path)) {
            // A negative answer means the locator knows the path is not listed.
            if (*found < 0)
                return std::nullopt;
            return *found;
        }
    }
    const auto found = pathToIndexMap().constFind(path);
    if (found == m_pathToIndex.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<qsizetype> KTPathSelection::indexOf(const KTImageMO *image) const
{
    if (!image)
        return std::nullopt;
    return indexOfPath(image->path());
}

void KTPathSelection::remember(const QList<KTImageMO *> &images, const Selection &selection)
{
    m_selectedPaths.clear();
    for (qsizetype index : selection.indexes) {
        if (index >= 0 && index < images.size() && !images.at(index)->path().isEmpty())
            m_selectedPaths.insert(images.at(index)->path());
    }
    const std::optional<qsizetype> active = selection.active;
    // The active path stays empty when there is no active index or it lies outside `images`, and
    // an empty path is never found again.
    m_activePath = active && *active >= 0 && *active < images.size() ? images.at(*active)->path() : QString();
}

KTPathSelection::Selection KTPathSelection::findRemembered() const
{
    Selection found;
    for (const QString &path : m_selectedPaths) {
        if (const std::optional<qsizetype> index = indexOfPath(path))
            found.indexes.insert(*index);
    }
    found.active = indexOfPath(m_activePath);
    // With positions {4, 9} found and the active path gone, 4 becomes active; when no selected
    // path is found, an active position found from its own path is kept as it is.
    if (!found.indexes.empty() && (!found.active || !found.indexes.contains(*found.active)))
        found.active = *found.indexes.begin();
    return found;
}

KTPathSelection::Selection KTPathSelection::clipped(const Selection &selection, qsizetype count)
{
    Selection result;
    if (count <= 0)
        return result;
    for (qsizetype index : selection.indexes) {
        if (index >= 0 && index < count)
            result.indexes.insert(index);
    }
    // Count 3 with positions {5} gives {0}, and 0 then becomes active below.
    if (result.indexes.empty())
        result.indexes.insert(0);
    result.active = selection.active;
    if (!result.active || !result.indexes.contains(*result.active))
        result.active = *result.indexes.begin();
    return result;
}
