/*
 * Holds the one selection shared by several views and signals its changes. announce() compares the
 * selection with the indexes and active index it last announced. Callers may therefore announce
 * after any edit, and only a real change emits changed().
 */
#include "KTSelectionModel.h"

KTSelectionModel::KTSelectionModel(QObject *parent) : QObject(parent)
{
    m_selection.set({}, std::nullopt);
}

KTSelectionModel::~KTSelectionModel() = default;

void KTSelectionModel::announce(QObject *origin)
{
    if (m_selection.indexes() == m_announcedIndexes && m_selection.active() == m_announcedActive)
        return;
    m_announcedIndexes = m_selection.indexes();
    m_announcedActive = m_selection.active();
    emit changed(origin);
}

void KTSelectionModel::set(const std::set<qsizetype> &indexes, std::optional<qsizetype> active,
                           QObject *origin)
{
    m_selection.set(indexes, active);
    announce(origin);
}
