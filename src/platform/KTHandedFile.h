#pragma once

#include <QString>

/// A file this process was handed open under its path instead of opening it itself: a decoder
/// process reads only the files the application opened for it (KTDecoderPool passes each as a
/// descriptor beside its request), and its sandbox refuses every open. While a KTHandedFile
/// lives, KTFileName opens and stats that path through the descriptor (openDescriptor gives a
/// new descriptor of it), so that every reader of the file by its path reads the file handed in.
/// Any other path is opened as it is named. One file is handed in at a time.
///
/// Threading: made and destroyed by one thread; readers on any thread may look it up meanwhile.
class KTHandedFile
{
public:
    /// Hands in `fd` under `path`; the descriptor is taken and closed when the object goes.
    KTHandedFile(const QString &path, int fd);
    ~KTHandedFile();
    KTHandedFile(const KTHandedFile &) = delete;
    KTHandedFile &operator=(const KTHandedFile &) = delete;

    /// Whether a file is handed in under `path`.
    static bool isHanded(const QString &path);
    /// A new close-on-exec descriptor of the file handed in under `path` (the caller closes it);
    /// -1 when no file is handed in under it.
    static int duplicate(const QString &path);
};
