#pragma once

#include "KTAlert.h"

#include <QCoreApplication>
#include <QString>

#include <optional>

class KTImageStorage;
class KTSimilaritySearchCapability;

/// A similarity search the last run did not finish (a kill, a crash or a quit during it) leaves the
/// store with the groups of the search before it, while the settings in force (kept in the user
/// defaults from the moment the user chose them) are the new ones. At start, settle() makes the
/// settings of the groups shown those in force again and says what to tell the user; the search is
/// not run again unasked.
///
/// Threading: main thread only.
class KTUnfinishedSearch
{
    Q_DECLARE_TR_FUNCTIONS(KTUnfinishedSearch)

public:
    /// Compares the settings in force of `similar` with the store's note of the settings of its
    /// groups (KTImageStorage::similarGroupsSettings()) and of a search under way, puts the
    /// groups' settings back when they differ, and forgets the search under way. Answers the
    /// alert that tells of a search under way, or nothing when none was (settings that differ
    /// without one, as after a reset of the settings, go back untold). Groups made before the
    /// search noted their settings take those in force. Does nothing for a session without
    /// sources or whose import never ended (the question about the import decides that session),
    /// and for any window after the run's first.
    static std::optional<KTAlert> settle(KTImageStorage &storage, KTSimilaritySearchCapability &similar);
    /// The alert settle() answers: the settings of the groups were put back, or were those in force;
    /// `settings` describes them.
    static KTAlert alert(bool settingsPutBack, const QString &settings);
    /// The alert's message, for whoever must recognise it.
    static QString message();
};
