#pragma once

#include <QtGlobal>

class KTImageBytes;

/// The limits every JPEG decode keeps on the scans it reads (KTJpegDecoder stops a decode past
/// them), and a walk of a JPEG's scans that tells before any decode whether its decode would pass
/// them. libjpeg passes over every block of the image for each scan of a progressive or multi-scan
/// JPEG, at any output scale, and no header tells how many scans follow: a 16 KB file of 1,600
/// empty scans took 2 s for each decode, a 65 KB one 30 s for a thumbnail.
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

    /// The most block visits (a block of one component decoded in one scan) the decode of a JPEG
    /// of `fileBytes` bytes may make.
    static double mostBlockVisits(qint64 fileBytes)
    {
        return kLeastBlockVisits + kBlockVisitsPerByte * double(fileBytes);
    }

    /// Whether the JPEG in `bytes` has more than kMostScans scans, or scans that visit more blocks
    /// than mostBlockVisits allows. Walks every segment and the coded data of every scan, reading
    /// the whole file. False for bytes that are no JPEG, and for a JPEG without a frame before
    /// its scans.
    static bool passLimits(const KTImageBytes &bytes);
};
