#pragma once

#include <QByteArray>

/// The ICC profile that the X display publishes for its first screen (the _ICC_PROFILE property of
/// the root window, which colour managers such as colord set from the monitor's calibration).
///
/// Threading: main thread (it asks the window system through Qt's connection).
class KTDisplayProfile
{
public:
    /// The profile's bytes; empty when the platform is not X11 (offscreen, Wayland), when no profile
    /// is published, or when it is larger than any display profile (kMostBytes).
    static QByteArray iccProfile();

    static constexpr quint32 kMostBytes = 4 * 1024 * 1024;
};
