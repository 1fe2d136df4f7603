#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

/// What tells one file system from another across mounts. The device number a file system is
/// mounted from changes whenever a drive or card is plugged in again (the kernel hands out the
/// next free one), so it is kept only as the last resort: the file system's own UUID (or serial
/// number) and label, as the system's block-device database knows them, are what stay.
///
/// The database is read in this order: the udev links under /dev/disk/by-uuid and by-label (what
/// a desktop has, readable by any user), then libblkid, which reads the device's superblock where
/// the device may be read and otherwise answers from its cache. A file system that is not on a
/// block device (tmpfs, a network share) or has neither UUID nor label has its device number only.
///
/// Threading: any thread. Each call reads the file system; none keeps state between calls.
class KTVolumeIdentity
{
public:
    /// The file system's UUID or serial number as the database spells it ("0f3e…", "A1B2-C3D4");
    /// empty when none is known.
    QString uuid;
    QString label;
    /// The device number the file system is mounted from now.
    quint32 deviceMajor = 0;
    quint32 deviceMinor = 0;

    /// The identity of the file system that holds `path` (links followed); nothing when the path
    /// cannot be examined.
    static std::optional<KTVolumeIdentity> forPath(const QString &path);

    /// Finds the UUID and label of the file system mounted from a device number (fills the whole
    /// identity, the device number included).
    using Lookup = std::function<KTVolumeIdentity(quint32 deviceMajor, quint32 deviceMinor)>;
    /// Test seam: replaces the lookup in the system's database; an empty function restores it.
    static void setLookup(Lookup lookup);
    /// The lookup in the system's database.
    static KTVolumeIdentity systemLookup(quint32 deviceMajor, quint32 deviceMinor);
};
