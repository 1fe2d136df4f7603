#pragma once

class KTImageStorage;

/// Connects the catalogue's session clearing and image removal to the analysis services: the
/// similar finder is reset, the stored hashes are cleared and the thumbnail entities kept in
/// memory are dropped with the session, and a removed image's hash goes with it; an image whose
/// file changed on disk loses its thumbnails, focused regions and signatures, in memory and on
/// disk; a file whose check accepts it but of which no thumbnail decodes, or whose decoder process
/// failed, is listed in the missing-images sheet with why (KTThumbnailEntity's undecodable-image
/// handler).
///
/// Threading: install() on the main thread, before the catalogue starts session work.
class KTAnalysisSessionHooks
{
public:
    /// Fills the similar-finder and hash hooks of `storage`, keeping the others it has.
    static void install(KTImageStorage &storage);
};
