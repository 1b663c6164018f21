/*
 * Groups the jobs into batches of about kBatchBytes when built, compresses batches on the pool
 * through startBatches, and has next() hand the results out one per job in job order. A bounded
 * number of batches run ahead of the taker, and the destructor waits for those still running.
 */
#include "ChunkCompression.h"

#include "ChunkedArray.h"
#include "TaskPool.h"

namespace {

// About a quarter of a megabyte of chunks per task, and three tasks per thread of the
// pool ahead of the taker.
constexpr std::size_t kBatchBytes = std::size_t(256) << 10;
constexpr std::size_t kBatchesAheadPerThread = 3;

} // namespace

ChunkCompression::ChunkCompression(std::vector<Job> jobs, unsigned level, TaskPool &pool)
    : m_jobs(std::move(jobs))
    , m_level(level)
    , m_pool(pool)
{
    std::size_t bytes = 0;
    for (std::size_t job = 0; job < m_jobs.size(); ++job) {
        bytes += m_jobs[job].array->chunkBytes();
        // A batch closes once its chunks reach kBatchBytes, or at the last job: chunks of 32768
        // bytes close one every 8 jobs.
        if (bytes >= kBatchBytes || job + 1 == m_jobs.size()) {
            m_batchEnds.push_back(job + 1);
            bytes = 0;
        }
    }
}

ChunkCompression::~ChunkCompression()
{
    // Each task reads m_jobs through this, so none may outlive the object.
    for (std::future<Batch> &batch : m_compressing)
        batch.wait();
}

void ChunkCompression::startBatches()
{
    const std::size_t ahead = kBatchesAheadPerThread * m_pool.size();
    // At most three batches per pool thread wait at once, bounding the memory held by finished but
    // untaken streams.
    while (m_nextBatch < m_batchEnds.size() && m_compressing.size() < ahead) {
        const std::size_t first = m_nextBatch == 0 ? 0 : m_batchEnds[m_nextBatch - 1];
        const std::size_t end = m_batchEnds[m_nextBatch++];
        m_compressing.push_back(m_pool.submit([this, first, end] {
            std::vector<std::uint8_t> chunk;
            Batch compressed;
            for (std::size_t job = first; job < end; ++job) {
                const Job &next = m_jobs[job];
                compressed.push_back(fastdeflate::compress(next.array->gather(next.chunk, chunk), m_level));
            }
            return compressed;
        }));
    }
}

fastdeflate::Compressed ChunkCompression::next()
{
    // The current batch is used up: refill the pipeline first, then block on the oldest batch,
    // whose get() rethrows its task's failure. The caller takes at most one result per job.
    if (m_taken == m_batch.size()) {
        startBatches();
        m_batch = m_compressing.front().get();
        m_compressing.pop_front();
        m_taken = 0;
    }
    return std::move(m_batch[m_taken++]);
}
