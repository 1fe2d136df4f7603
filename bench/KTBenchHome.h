#pragma once

#include <QProcessEnvironment>
#include <QString>

/// The environment of a benchmark's child process that runs the application: this process's, with
/// the application's settings, data and caches in folders of `home` (as a user's own home would hold
/// them) and Qt's offscreen platform.
QProcessEnvironment childEnvironmentInHome(const QString &home);
