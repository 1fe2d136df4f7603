#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// The sources of a new session on its way, noted in a file beside the session's store before the
/// old session is cleared, and kept until the new session's import has ended. The clearing and the
/// recording of the new sources reach the store later: a new session that the application did not
/// outlive (a kill or a crash while the old one was cleared) would otherwise come back at the next
/// start as the old session, or as none, without a word. The next start finds the note and tells.
///
/// Threading: any thread; a note is written whole or not at all.
class KTSessionStartNote
{
public:
    struct Sources
    {
        QStringList folders;
        /// The catalogue files of a catalogue session (a Lightroom catalogue, an iPhoto or an
        /// Aperture library).
        QStringList catalogues;

        bool operator==(const Sources &other) const = default;
    };

    /// The note of the store at `storePath`.
    explicit KTSessionStartNote(const QString &storePath);

    /// Notes `sources`, replacing any note there. False (logged) when the file cannot be written.
    bool write(const Sources &sources) const;
    /// The sources noted; nullopt when there is no note (or one that cannot be read, logged).
    std::optional<Sources> read() const;
    /// Removes the note; nothing when there is none.
    void remove() const;

    QString path() const { return m_path; }

private:
    QString m_path;
};
