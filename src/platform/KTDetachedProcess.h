#pragma once

#include <QString>
#include <QStringList>

/// Starts a program that outlives this one, passing each argument as the bytes KTFileName holds
/// it for: a file name that is not UTF-8 reaches the program as the file system's bytes (Qt's
/// QProcess converts arguments with its own codec, which turns such a byte into U+FFFD).
///
/// Threading: any thread. Returns once the program has been started or has failed to start.
class KTDetachedProcess
{
public:
    /// Runs `program` (looked up in PATH) with `arguments`, detached: not this process's child.
    /// False when it could not be started.
    static bool start(const QString &program, const QStringList &arguments);
};
