#pragma once

#include <QtGlobal>

#include <functional>

class KTImageBytes;

/// The limits every JPEG decode keeps on the scans it reads (KTJpegDecoder stops a decode past
/// them), and a walk of a JPEG's scans that tells before any decode whether its decode would pass
/// them. libjpeg passes over every block of the image for each scan of a progressive or multi-scan
/// JPEG, at any output scale, and no header tells how many scans follow: a 16 KB file of 1,600
/// empty scans took 2 s for each decode, a 65 KB one 30 s for a thumbnail. The JPEG strips or
/// tiles of a TIFF are held to the same limits, walked before libtiff's JPEG codec, which has no
/// point where a decode can be stopped, decodes them (KTTiffClient::jpegScans): a TIFF of 66 KB
/// whose one strip was a progressive JPEG of 99 scans over 8000 x 8000 took 0.9 s for a thumbnail.
///
/// Threading: stateless; any thread, many calls at once.
class KTJpegScans
{
public:
    /// The most scans a decode reads. libjpeg's own progression writes 2 + 4 x components scans
    /// (6 for grey, 10 for a colour photo, 18 for CMYK, 42 for the most components a JPEG may
    /// have), an optimised one (jpegtran's or an encoder's search for the smallest scans) about as
    /// many; no encoder repeats a scan.
    static constexpr int kMostScans = 100;
    /// The passes over the image's blocks that each byte of a file may cost: a real file pays at
    /// least a bit a block for its first scan of DC values, so it visits at most 8 x (its passes
    /// over each block) blocks a byte. libjpeg's progression passes over a block at most 6 times,
    /// an optimised one about 10; 32 is three times that, and keeps a file of 64 KB to 33 million
    /// block visits, 0.2 s.
    static constexpr double kBlockVisitsPerByte = 8.0 * 32;
    /// What any file may cost whatever its size, about 0.1 s: a small progressive file's visits
    /// are far fewer (a 2-megapixel one of 10 scans makes 0.3 million).
    static constexpr double kLeastBlockVisits = 16e6;

    /// The work of a JPEG that is decoded in the application, where no watchdog can stop it: what a
    /// camera or an editor writes. Their progressive JPEGs pass over each block 4 to 6 times
    /// (libjpeg's own progression), an optimised one up to about 10; a camera's file of 24
    /// megapixels makes 3 million block visits in 8 MB, under a visit a byte, and a black frame of
    /// 100 megapixels 11 million in 400 KB. A JPEG of more work (a progressive one of 1 MB whose
    /// DC scan is followed by 95 empty scans over 12000 x 12000 pixels: 216 million visits, 3 to 9 s
    /// for each decode, within the limits above) is decoded in a decoder process under its budget.
    static constexpr double kMostPassesHere = 16;
    static constexpr double kBlockVisitsPerByteHere = 16;
    static double mostBlockVisitsHere(qint64 fileBytes)
    {
        return kLeastBlockVisits + kBlockVisitsPerByteHere * double(fileBytes);
    }

    /// A sequential JPEG (one scan of every component, which libjpeg decodes without coefficient
    /// buffers) is decoded in the application when it is a camera's: no more pixels than any camera
    /// takes (KTImageFileCheck::kMostPixels), and no more blocks for its bytes than a camera's file
    /// holds. A camera codes a block in 4 bits at the least (the standard tables' shortest codes of
    /// a flat block), 2 blocks a byte; a file of few bytes may hold kLeastSequentialBlocksHere
    /// whatever its bytes (64 grey megapixels, a few hundredths of a second). Any other is decoded in
    /// a decoder process under its budget: 65500 x 65500 grey pixels in 16.8 MB, two bits a block
    /// and within every rule, took 4.5 s of processor time for a thumbnail.
    static constexpr double kSequentialBlocksPerByteHere = 2;
    static constexpr double kLeastSequentialBlocksHere = 1e6;
    static bool sequentialFitsTheApplication(double pixels, double blocks, qint64 fileBytes);

    /// The most block visits (a block of one component decoded in one scan) the decode of a JPEG
    /// of `fileBytes` bytes may make.
    static double mostBlockVisits(qint64 fileBytes)
    {
        return kLeastBlockVisits + kBlockVisitsPerByte * double(fileBytes);
    }

    /// Whether the JPEG in `bytes` has more than kMostScans scans, or scans that visit more blocks
    /// than mostBlockVisits allows. Walks every segment and the coded data of every scan of a
    /// progressive or multi-scan JPEG, reading the whole file; a sequential JPEG whose first scan
    /// holds every component, which libjpeg reads alone, is read up to that scan. False for bytes
    /// that are no JPEG, and for a JPEG without a frame before its scans.
    static bool passLimits(const KTImageBytes &bytes);

    /// A stretch of bytes that holds a JPEG of its own: a TIFF's strip or tile.
    struct Stream
    {
        qint64 offset = 0;
        qint64 length = 0;
    };
    /// What a walk of JPEG streams finds.
    struct Walk
    {
        /// A stream has more than kMostScans scans, or their scans together visit more blocks than
        /// mostBlockVisits allows for the file; or the streams are walked over more bytes than the
        /// file has (streams that overlap, which libtiff would read again each time).
        bool passesLimits = false;
        /// The bytes of the whole-image coefficient buffers that libjpeg keeps for the largest
        /// stream decoded through them (progressive, or a first scan without every component);
        /// 0 when none is.
        double coefficientBytes = 0;
        /// The block visits of every stream walked (up to where the walk stopped), and the blocks
        /// of their components, each stream's counted once: their quotient is how many times a
        /// decode passes over each block.
        double visits = 0;
        double blocks = 0;

        /// Whether the work walked stays within what a decode in the application may make (see
        /// kMostPassesHere) for a file of `fileBytes`: false past the limits of every decode.
        bool fitsTheApplication(qint64 fileBytes) const
        {
            return !passesLimits && visits <= mostBlockVisitsHere(fileBytes) &&
                   visits <= kMostPassesHere * blocks;
        }
    };
    /// The walk passLimits makes of the JPEG in `bytes`.
    static Walk walk(const KTImageBytes &bytes);
    /// Walks the `count` JPEG streams of `bytes` that `streamAt` gives (0 to count - 1), which one
    /// decode reads one after the other, as passLimits walks one, against the limits of the whole
    /// of `bytes`. Stops once past them. A stream that is no JPEG is passed over; a stream at the
    /// offset of one already walked is walked once (tiles of the same content stored once).
    static Walk walk(const KTImageBytes &bytes, qint64 count, const std::function<Stream(qint64)> &streamAt);
};
