/*
 * Groups similar photos from a pool of IDs and image paths. Pool edits and searches all pass
 * through one serial pool queue, so a search works on a fixed copy of the pool. A search gets one
 * signature per photo, either from a per-photo cache folder or freshly made and then saved, and
 * keeps only the compact form. It orders the photos by shot time and then path, compares the
 * pairs, and clusters them from the strictest level down to the looser ones. Cache files are
 * touched only on the disk queue, and the signature maker and cache root are swapped under one
 * mutex.
 */
#include "KTSimilarFinder.h"

#include "KTCompactSignatures.h"
#include "KTConcurrentQueue.h"
#include "KTDecodeFailure.h"
#include "KTFileName.h"
#include "KTFilesManager.h"
#include "KTFirstThumbnailStore.h"
#include "KTSignatureMaker.h"
#include "KTThumbnailEntity.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <span>
#include <tuple>

// These are the phase names given to the progress block; each phase ends with one call at 100.
const QString KTSimilarFinder::kAnalyzingPhase = QStringLiteral("Analyzing Images");
const QString KTSimilarFinder::kComparingPhase = QStringLiteral("Comparing Images");
const QString KTSimilarFinder::kFinalizingPhase = QStringLiteral("Finalizing");

namespace {

// The float round trip trims the percent to float precision before widening it again; for example,
// 3 of 8 gives 37.5.
double percentOf(std::size_t done, std::size_t total)
{
    return double(float(double(done) / double(total) * 100.0));
}

// Undated photos (and damaged times) sort first; they meet every photo in the comparison.
double timeKey(double shotTime)
{
    // Every negative time maps to -1, so all undated photos share one key and fall back to path
    // order; -5 and -0.1 both give -1.
    return shotTime >= 0.0 ? shotTime : -1.0;
}

} // namespace

KTSimilarFinder &KTSimilarFinder::sharedInstance()
{
    // This static local is built on first use, and C++ makes that initialization thread-safe; the
    // cache root is read once, at that moment.
    static KTSimilarFinder finder(KTFilesManager::sharedManager().hashesDirectoryPath());
    return finder;
}

KTSimilarFinder::KTSimilarFinder(QString cacheRoot)
    : m_photoPoolQueue(QStringLiteral("com.bruntwell.ktsimilarfinder.photopoolqueue")),
      m_diskQueue(QStringLiteral("com.bruntwell.ktsimilarfinder.diskqueue")),
      m_baseCachePath(std::move(cacheRoot))
{
    // The failure object exists before the decode and is read after it; a failure is reported only
    // when no signature came back and a problem was recorded.
    m_signatureMaker = [](const QString &path, const KTSearchSettings &settings, Preview preview) {
        // A photo whose decoder dies or runs past its budget here, during its import, has no picture
        // anywhere (the pool fails its later decodes at once): it is told now, not once a grid
        // happens to show its cell.
        const KTDecodeFailure failure;
        std::unique_ptr<KTImageSignature> signature = CreateHashFromImagePath(path, settings, preview);
        if (!signature && failure.problem() != KTImageFileCheck::Problem::None)
            KTThumbnailEntity::reportDecodeFailure(path, failure.problem());
        return signature;
    };
}

KTSimilarFinder::~KTSimilarFinder()
{
    // Waiting on both queues keeps any queued lambda that captured this from running after
    // destruction.
    m_photoPoolQueue.waitUntilIdle();
    m_diskQueue.waitUntilIdle();
}

void KTSimilarFinder::addPhotoWithID(const QString &photoID, const QString &path,
                                     const QString &thumbnailPath)
{
    // Arguments are captured by value because the caller returns at once; QHash::insert replaces
    // any entry already under the same ID.
    m_photoPoolQueue.async([this, photoID, path, thumbnailPath] {
        m_photoPool.insert(photoID, {path, thumbnailPath});
    });
}

void KTSimilarFinder::removePhotowithID(const QString &photoID)
{
    m_photoPoolQueue.async([this, photoID] { m_photoPool.remove(photoID); });
}

void KTSimilarFinder::clearPhotoPool()
{
    m_photoPoolQueue.async([this] { m_photoPool.clear(); });
}

void KTSimilarFinder::reset()
{
    // Both steps are queued and return at once, so the pool and cache may still be unchanged when
    // reset returns; waitForDiskOperations waits for the cache part.
    clearPhotoPool();
    deleteDiskCache();
    KTFirstThumbnailStore::sharedStore().clear();
}

void KTSimilarFinder::setSignatureMaker(SignatureMaker maker)
{
    // The mutex guards the maker and the cache root, which worker threads read during a search
    // through makeSignature and cacheFilePath.
    std::lock_guard lock(m_mutex);
    m_signatureMaker = std::move(maker);
}

void KTSimilarFinder::setCacheFilePath(const QString &cacheRoot)
{
    std::lock_guard lock(m_mutex);
    m_baseCachePath = cacheRoot;
}

QString KTSimilarFinder::cacheFilePath() const
{
    std::lock_guard lock(m_mutex);
    return m_baseCachePath;
}

void KTSimilarFinder::clasterizeWithMode(int presetIndex, double timeRange, const Callback &callback,
                                         const ProgressBlock &progressBlock)
{
    // An unreadable preset ends with an empty callback; a null callback is tolerated here.
    const auto settings = loadSettingsFromFile(presetPathForIndex(presetIndex));
    if (!settings) {
        if (callback)
            callback({});
        return;
    }
    // The stricter presets whose signatures are this one's: the strictest groups first, and each
    // looser one only joins groups.
    std::vector<KTSearchSettings> levels{*settings};
    // The loop walks the higher preset indices and stops at the first one that fails to load or
    // uses other signatures, so the levels stay contiguous. With index 2 of five modes it tries 3
    // and then 4; if 3 fails, the levels are just {2}.
    for (int stricter = presetIndex + 1; stricter < int(KTSimilarFinderModes.size()); ++stricter) {
        const auto stricterSettings = loadSettingsFromFile(presetPathForIndex(stricter));
        if (!stricterSettings || !KTCompactSignatures::sharesSignatures(*stricterSettings, *settings))
            break;
        levels.push_back(*stricterSettings);
    }
    clasterizeNested(levels, timeRange, callback, progressBlock);
}

void KTSimilarFinder::clasterizeNested(const std::vector<KTSearchSettings> &levels, double timeRange,
                                       const Callback &callback, const ProgressBlock &progressBlock)
{
    // Both are required, because run calls the progress block unconditionally and the result goes
    // only to the callback.
    if (!callback || !progressBlock) {
        qWarning().noquote() << "Clasterization were not setup properly! Set callback and progressBlock";
        return;
    }
    // Only the first level is checked, since the stricter levels reuse its signatures.
    if (levels.empty() || !levels.front().hasValidImageSize()) {
        qWarning().noquote() << QStringLiteral(
                                    "Error: search settings image size %1 is outside 1 to %2; no search.")
                                    .arg(levels.empty() ? 0 : levels.front().imageSize)
                                    .arg(KTSearchSettings::kMaxImageSize);
        callback({});
        return;
    }
    Clusters clusters;
    // sync blocks the caller until the run ends on the pool queue, after every pool change queued
    // before it; the callback then runs on the caller's thread.
    m_photoPoolQueue.sync([&] { clusters = run(levels, timeRange, progressBlock); });
    callback(clusters);
}

void KTSimilarFinder::clasterizeWithSettings(const KTSearchSettings &settings, double timeRange,
                                             const Callback &callback, const ProgressBlock &progressBlock)
{
    if (!callback || !progressBlock) {
        qWarning().noquote() << "Clasterization were not setup properly! Set callback and progressBlock";
        return;
    }
    if (!settings.hasValidImageSize()) {
        qWarning().noquote() << QStringLiteral(
                                    "Error: search settings image size %1 is outside 1 to %2; no search.")
                                    .arg(settings.imageSize)
                                    .arg(KTSearchSettings::kMaxImageSize);
        callback({});
        return;
    }
    Clusters clusters;
    // This is a one-level run: with no stricter groups, clusterRowsAround falls straight through
    // to clusterRows.
    m_photoPoolQueue.sync([&] { clusters = run({settings}, timeRange, progressBlock); });
    callback(clusters);
}

KTSimilarFinder::Clusters KTSimilarFinder::run(const std::vector<KTSearchSettings> &levels, double timeRange,
                                               const ProgressBlock &progressBlock)
{
    // Signatures and rows of the searched level; the stricter levels share its pixels, and their
    // pairs are among its pairs.
    const KTSearchSettings &settings = levels.front();
    // Phase 1: signatures, each kept only in its compact form.
    QStringList ids = m_photoPool.keys();
    // Sorting makes slot i the same photo for the same pool on every run; entries is filled in
    // that same index order.
    std::sort(ids.begin(), ids.end());
    const std::size_t n = std::size_t(ids.size());
    std::vector<PoolEntry> entries;
    entries.reserve(n);
    for (const QString &id : ids)
        entries.push_back(m_photoPool.value(id));

    KTCompactSignatures compact(settings, n);
    // A char vector rather than vector<bool> lets parallel workers write separate indices without
    // sharing packed bits.
    std::vector<char> present(n, 0);
    {
        std::atomic_bool stop{false};
        std::atomic<std::size_t> processed{0};
        KTConcurrentQueue::global().apply(n, [&](std::size_t i) {
            // Once a progress call sets stop, the remaining indices return without loading or
            // making signatures.
            if (stop.load())
                return;
            const auto signature =
                cacheWithID(ids.at(qsizetype(i)), entries[i].path, entries[i].thumbnailPath, settings);
            if (signature) {
                compact.store(i, *signature);
                present[i] = 1;
            }
            // fetch_add returns the count before this photo, so with n = 4 the reports are 0, 25,
            // 50 and 75, and the call after the loop closes the phase at 100.
            const std::size_t done = processed.fetch_add(1);
            progressBlock(kAnalyzingPhase, &stop, percentOf(done, n));
        });
        progressBlock(kAnalyzingPhase, &stop, 100.0);
        if (stop.load())
            return {};
    }

    std::vector<uint32_t> order;
    // Photos with no signature get no slot in the order, so they are never compared or grouped.
    for (std::size_t i = 0; i < n; ++i) {
        if (present[i])
            order.push_back(uint32_t(i));
    }
    // Ties on both time and path keep index order, which is ID order; two undated photos a.jpg and
    // b.jpg sort by path.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return std::forward_as_tuple(timeKey(compact.shotTime(a)), entries[a].path) <
               std::forward_as_tuple(timeKey(compact.shotTime(b)), entries[b].path);
    });
    const std::size_t m = order.size();
    // From here, rows and clusters name photos by position in the order; the result maps a
    // position back to its ID through order[position].
    compact.setOrder(order);

    // Phase 2: every pair.
    KTCompactSignatures::Rows rows;
    {
        std::atomic_bool stop{false};
        rows = compact.compare(timeRange, &stop, [&](std::size_t done) {
            // The comparison reports a done count; the first report, done = 1 of m = 10, shows 0%.
            progressBlock(kComparingPhase, &stop, percentOf(done - 1, m));
        });
        progressBlock(kComparingPhase, &stop, 100.0);
        if (stop.load())
            return {};
    }

    // Phase 3: greedy clustering, on this thread, level by level from the strictest.
    std::atomic_bool stop{false};
    // Undated photos sort first, so their count is the position of the first dated photo; 3
    // undated of 10 gives firstDated = 3.
    const auto firstDated = uint32_t(std::count_if(
        order.begin(), order.end(), [&](uint32_t slot) { return timeKey(compact.shotTime(slot)) < 0.0; }));
    std::vector<std::vector<uint32_t>> clusters;
    for (std::size_t done = 0; done < levels.size(); ++done) {
        // The loop runs from the strictest level to the searched one; with three levels it visits
        // 2, 1 and then 0.
        const std::size_t level = levels.size() - 1 - done;
        // Level 0 uses the compared rows as they are; each stricter level keeps only the members
        // that pass its own settings against the row's base.
        const auto levelRows = level == 0 ? rows : rowsWhere(rows, [&](uint32_t a, uint32_t b) {
            return compact.isSimilarPair(a, b, levels[level], timeRange);
        });
        // Each level gets an equal share of the finalizing band; with two levels, the second
        // starts at 50, and 40% through it reports 70.
        const double from = 100.0 * double(done) / double(levels.size());
        const double share = 1.0 / double(levels.size());
        // The previous level's clusters come in as the groups; on the first pass they are empty.
        clusters = clusterRowsAround(
            levelRows, clusters, &stop,
            [&](double percent) {
                progressBlock(kFinalizingPhase, &stop, double(float(from + percent * share)));
            },
            [&](uint32_t a, uint32_t b) { return compact.isSimilarPair(a, b, levels[level], timeRange); });
        if (stop.load())
            return {};
        // Leftovers are joined at every level, so each looser level sees them as part of the
        // stricter groups.
        joinDatedLeftovers(clusters, levelRows, firstDated);
    }
    progressBlock(kFinalizingPhase, &stop, 100.0);
    if (stop.load())
        return {};

    Clusters result;
    for (const auto &cluster : clusters) {
        QStringList members;
        for (uint32_t position : cluster)
            members.append(ids.at(qsizetype(order[position])));
        result.append(members);
    }
    return result;
}

std::vector<std::vector<uint32_t>>
KTSimilarFinder::clusterRows(const std::vector<std::vector<uint32_t>> &rows, const std::atomic_bool *stop,
                             const std::function<void(double)> &progress)
{
    // This set holds the positions already placed in a cluster by an earlier row.
    std::set<uint32_t> used;
    std::vector<std::vector<uint32_t>> clusters;
    const std::size_t count = rows.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (stop && stop->load())
            break;
        const auto &row = rows[i];
        // A row that touches any used photo is dropped whole, including its unused members.
        if (row.empty() ||
            std::any_of(row.begin(), row.end(), [&](uint32_t id) { return used.count(id) > 0; }))
            continue;
        const uint32_t base = row.front();
        std::size_t chosen = i;
        // Only a strictly longer later row can replace the current choice, so the earliest of
        // equally long rows wins. From row [0,1], a later row [2,0,4] is taken. The chosen row's
        // members are not checked against used, which is why the duplicate pass follows.
        for (std::size_t j = i + 1; j < count; ++j) {
            if (rows[j].size() > rows[chosen].size() &&
                std::find(rows[j].begin(), rows[j].end(), base) != rows[j].end())
                chosen = j;
        }
        used.insert(rows[chosen].begin(), rows[chosen].end());
        clusters.push_back(rows[chosen]);
        if (progress)
            progress(percentOf(i, count));
    }

    // A longer row is taken whole, so one of its photos may already stand in an earlier cluster.
    // A photo belongs to one group: it stays in the last cluster that holds it.
    std::set<uint32_t> seen;
    // Walking backwards marks each photo in the last cluster that holds it; from [0,1,2] and
    // [2,3], the first becomes [0,1].
    for (auto cluster = clusters.rbegin(); cluster != clusters.rend(); ++cluster) {
        std::vector<uint32_t> kept;
        for (uint32_t id : *cluster) {
            if (seen.insert(id).second)
                kept.push_back(id);
        }
        *cluster = std::move(kept);
    }
    // After that pass, [0,2] followed by [2,3] leaves [0], which is dropped here.
    const auto tooSmall = [](const std::vector<uint32_t> &cluster) { return cluster.size() < 2; };
    const auto dropped = std::count_if(clusters.begin(), clusters.end(), tooSmall);
    if (dropped > 0) {
        qWarning().noquote()
            << QStringLiteral("Error: Group cannot contains less than 2 images. (%1 dropped)").arg(dropped);
        clusters.erase(std::remove_if(clusters.begin(), clusters.end(), tooSmall), clusters.end());
    }
    return clusters;
}

KTCompactSignatures::Rows KTSimilarFinder::rowsWhere(const std::vector<std::vector<uint32_t>> &rows,
                                                     const std::function<bool(uint32_t, uint32_t)> &isSimilar)
{
    std::vector<std::vector<uint32_t>> kept;
    // Only base-to-member pairs are tested; the members are never checked against each other.
    for (const auto &row : rows) {
        if (row.empty())
            continue;
        std::vector<uint32_t> similar{row.front()};
        for (auto member = row.begin() + 1; member != row.end(); ++member) {
            if (isSimilar(row.front(), *member))
                similar.push_back(*member);
        }
        // A row left with only its base is dropped.
        if (similar.size() >= 2)
            kept.push_back(std::move(similar));
    }
    return kept;
}

std::vector<std::vector<uint32_t>>
KTSimilarFinder::clusterRowsAround(const std::vector<std::vector<uint32_t>> &rows,
                                   const std::vector<std::vector<uint32_t>> &groups,
                                   const std::atomic_bool *stop, const std::function<void(double)> &progress,
                                   const std::function<bool(uint32_t, uint32_t)> &isSimilar)
{
    // With no groups, isSimilar is not used at all.
    if (groups.empty())
        return clusterRows(rows, stop, progress);
    // A group is one member, numbered after every photo; a photo of no group is itself.
    uint32_t firstGroup = 0;
    // firstGroup is one past the largest position in the rows or groups, so group IDs never
    // collide with positions; with a maximum of 9, the groups become 10, 11 and so on.
    for (const auto &row : rows) {
        for (uint32_t position : row)
            firstGroup = std::max(firstGroup, position + 1);
    }
    for (const auto &group : groups) {
        for (uint32_t position : group)
            firstGroup = std::max(firstGroup, position + 1);
    }
    std::map<uint32_t, uint32_t> memberOf;
    // If a position appears in two groups, the map keeps the later group.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (uint32_t position : groups[g])
            memberOf[position] = firstGroup + uint32_t(g);
    }
    const auto member = [&](uint32_t position) {
        const auto found = memberOf.find(position);
        return found == memberOf.end() ? position : found->second;
    };
    // Two members stand together when most of the pairs between their photos are similar: one
    // chance pair between two groups of a stricter level does not merge them, nor does a chain of
    // frames where only the neighbours are alike (the frames of a pan, each a few degrees on).
    std::map<std::pair<uint32_t, uint32_t>, bool> linked;
    // Two single photos are always linked, since the row already pairs them, and so is every pair
    // when isSimilar is absent. Otherwise more than half the pairs must be similar: two photos
    // against three form 6 pairs, so 3 similar pairs do not link them and 4 do. Results are cached
    // per unordered pair.
    const auto isLinked = [&](uint32_t a, uint32_t b) {
        if (!isSimilar || (a < firstGroup && b < firstGroup))
            return true;
        const auto key = std::minmax(a, b);
        const auto known = linked.find(key);
        if (known != linked.end())
            return known->second;
        // Taking m by reference keeps the one-photo span pointing at the key's own element, which
        // lives through both loops.
        const auto photosOf = [&](const uint32_t &m) {
            return m < firstGroup ? std::span<const uint32_t>(&m, 1)
                                  : std::span<const uint32_t>(groups[m - firstGroup]);
        };
        std::size_t similar = 0, pairs = 0;
        for (uint32_t x : photosOf(key.first)) {
            for (uint32_t y : photosOf(key.second)) {
                ++pairs;
                similar += isSimilar(std::min(x, y), std::max(x, y)) ? 1 : 0;
            }
        }
        return linked[key] = 2 * similar > pairs;
    };
    std::vector<std::vector<uint32_t>> memberRows;
    for (const auto &row : rows) {
        const uint32_t base = member(row.front());
        std::vector<uint32_t> members{base};
        // The base's own position maps to the base again and is skipped, and a group's photos
        // collapse into one member; a row that lies wholly inside one group ends with fewer than 2
        // members and is dropped.
        for (uint32_t position : row) {
            const uint32_t m = member(position);
            if (std::find(members.begin(), members.end(), m) == members.end() && isLinked(base, m))
                members.push_back(m);
        }
        if (members.size() >= 2)
            memberRows.push_back(std::move(members));
    }
    const auto memberClusters = clusterRows(memberRows, stop, progress);
    std::vector<char> taken(groups.size(), 0);
    std::vector<std::vector<uint32_t>> clusters;
    // Group IDs are expanded back into their photos, and each expanded group is marked taken.
    for (const auto &memberCluster : memberClusters) {
        std::vector<uint32_t> cluster;
        for (uint32_t m : memberCluster) {
            if (m < firstGroup) {
                cluster.push_back(m);
            } else {
                taken[m - firstGroup] = 1;
                const auto &group = groups[m - firstGroup];
                cluster.insert(cluster.end(), group.begin(), group.end());
            }
        }
        clusters.push_back(std::move(cluster));
    }
    // Groups that no cluster took are kept unchanged at the end.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!taken[g])
            clusters.push_back(groups[g]);
    }
    return clusters;
}

void KTSimilarFinder::joinDatedLeftovers(std::vector<std::vector<uint32_t>> &clusters,
                                         const std::vector<std::vector<uint32_t>> &rows, uint32_t firstDated)
{
    std::map<uint32_t, std::size_t> clusterOf;
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        // emplace keeps the first cluster recorded for a position.
        for (uint32_t position : clusters[c])
            clusterOf.emplace(position, c);
    }
    // Rows come sorted by base, so the last row that holds a photo has the latest base.
    std::map<uint32_t, std::size_t> joins;
    // This skips rows whose base is unclustered or undated. Members already in a cluster are left
    // alone, and a later row overwrites an earlier one's join. Because clusterOf is not updated, a
    // joined photo never pulls in others.
    for (const auto &row : rows) {
        const auto base = row.empty() ? clusterOf.end() : clusterOf.find(row.front());
        if (base == clusterOf.end() || row.front() < firstDated)
            continue;
        for (auto member = row.begin() + 1; member != row.end(); ++member) {
            if (!clusterOf.count(*member))
                joins[*member] = base->second;
        }
    }
    // Iterating the map appends the joined photos to each cluster in ascending position order.
    for (const auto &[position, cluster] : joins)
        clusters[cluster].push_back(position);
}

std::unique_ptr<KTImageSignature> KTSimilarFinder::makeSignature(const QString &path,
                                                                 const QString &thumbnailPath,
                                                                 const KTSearchSettings &settings) const
{
    // The maker is copied under the lock and called outside it, so decodes run in parallel and a
    // concurrent setSignatureMaker cannot swap it mid-call.
    SignatureMaker maker;
    {
        std::lock_guard lock(m_mutex);
        maker = m_signatureMaker;
    }
    const QString source =
        !thumbnailPath.isEmpty() && KTFileName::isFile(thumbnailPath) ? thumbnailPath : path;
    auto signature = maker(source, settings, Preview::Yes);
    if (!signature)
        signature = maker(path, settings, Preview::Yes);
    if (!signature)
        signature = maker(path, settings, Preview::No);
    return signature;
}

std::unique_ptr<KTImageSignature> KTSimilarFinder::cacheWithID(const QString &photoID, const QString &path,
                                                               const QString &thumbnailPath,
                                                               const KTSearchSettings &settings)
{
    const QString digest = settings.digest();
    // Each photo gets its own folder under the root, holding one file per settings digest.
    const QString folder = cacheFilePath() + QLatin1Char('/') + photoID;
    const QString file = folder + QLatin1Char('/') + digest;

    if (QFileInfo::exists(file)) {
        // The expected size is passed so fromBytes can check the stored pixels against this
        // search.
        auto signature = loadSignatureAtPath(file, uint32_t(settings.imageSize));
        if (signature && signature->makerVersion == KTImageSignature::kMakerVersion)
            return signature;
        // A damaged file is remade and overwritten below, so it does not keep the photo out of
        // every later search; so is one of an earlier maker, whose pixels would not match the
        // signatures made now.
    }

    auto signature = makeSignature(path, thumbnailPath, settings);
    // Metadata comes from the image path, not the thumbnail.
    FillSignatureMetadataFromFile(signature.get(), path);
    if (signature) {
        // Stamping the version before saving lets the next load pass the version check.
        signature->makerVersion = KTImageSignature::kMakerVersion;
        QDir().mkpath(folder);
        // The save is only queued, so this method returns before the file exists on disk.
        saveSignature(signature.get(), file);
    }
    return signature;
}

std::unique_ptr<KTImageSignature> KTSimilarFinder::loadSignatureAtPath(const QString &path,
                                                                       uint32_t expectedSize)
{
    std::unique_ptr<KTImageSignature> signature;
    // A blocking read on the disk queue runs after any write or delete queued earlier, so a save
    // queued for the same file lands first.
    m_diskQueue.sync([&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << QStringLiteral("Can't load cache with ID(%1)! Data is missing").arg(path);
            return;
        }
        const QByteArray data = file.readAll();
        // The length is checked before parsing, so a short or long file is logged and rejected
        // without being decoded.
        if (std::size_t(data.size()) != KTImageSignature::kByteSize) {
            qWarning().noquote()
                << QStringLiteral("Can't load cache with ID(%1)! Data is corrupted! data size#%2 (needed %3)")
                       .arg(path)
                       .arg(data.size())
                       .arg(KTImageSignature::kByteSize);
            return;
        }
        QString error;
        signature = KTImageSignature::fromBytes(data, expectedSize, &error);
        if (!signature)
            qWarning().noquote()
                << QStringLiteral("Can't load cache with ID(%1)! Data is corrupted! %2").arg(path, error);
    });
    return signature;
}

void KTSimilarFinder::saveSignature(const KTImageSignature *signature, const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (!signature) {
        qWarning().noquote() << QStringLiteral("Can't save cache with ID(%1)! Data is NULL!").arg(name);
        return;
    }
    // The bytes are taken now on the caller's thread, so later changes to the signature do not
    // reach the file, and the lambda owns its copy.
    const QByteArray data = signature->bytes();
    m_diskQueue.async([data, path, name] {
        // QSaveFile writes to a temporary file and commit replaces the target, so a failed write
        // leaves the old file in place.
        QSaveFile file(path);
        const bool written =
            file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
        if (!written)
            qWarning().noquote() << QStringLiteral(
                                        "Can't save cache with ID(%1)! Can't write file at path(%2)!")
                                        .arg(name, path);
    });
}

void KTSimilarFinder::deleteSignaturesOfPhoto(const QString &photoID)
{
    const QString root = cacheFilePath();
    // The removed folder must be a direct child of the root: an empty ID, an ID like "..", or
    // "a/b" is refused.
    if (root.isEmpty() || photoID.isEmpty() || photoID.contains(QLatin1Char('/')) || photoID.startsWith(QLatin1Char('.')))
        return;
    // The folder path is fixed now, so a later setCacheFilePath does not redirect the removal.
    m_diskQueue.async([folder = root + QLatin1Char('/') + photoID] { QDir(folder).removeRecursively(); });
}

void KTSimilarFinder::deleteDiskCache()
{
    const QString root = cacheFilePath();
    // The root is captured at call time for the same reason.
    m_diskQueue.async([root] {
        if (!root.isEmpty() && QFileInfo::exists(root))
            QDir(root).removeRecursively();
    });
}

void KTSimilarFinder::waitForDiskOperations()
{
    // Only the disk queue is waited on; queued pool changes may still be pending.
    m_diskQueue.waitUntilIdle();
}

qint64 KTSimilarFinder::neededSizeInBytesOnDisk(const QString &path, qint64 count)
{
    // The nearest existing folder names the volume.
    QFileInfo info(QDir::cleanPath(path));
    // The loop climbs to the nearest existing ancestor, stopping at the root or where a path is
    // its own parent.
    while (!info.exists() && !info.isRoot() && info.absolutePath() != info.absoluteFilePath())
        info = QFileInfo(info.absolutePath());
    const QStorageInfo storage(info.absoluteFilePath());
    // An invalid volume gives a block size of 0, which skips the rounding.
    const qint64 blockSize = storage.isValid() ? storage.blockSize() : 0;
    qint64 perFile = qint64(KTImageSignature::kByteSize);
    // Each file is rounded up to whole blocks; with 5,000 bytes and 4,096-byte blocks, 5000 / 4096
    // + 1 = 2 blocks, or 8,192 bytes per file.
    if (blockSize > 0 && perFile % blockSize != 0)
        perFile = (perFile / blockSize + 1) * blockSize;
    return perFile * count;
}
