#pragma once

#include "FastDeflate.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <vector>

class ChunkedArray;
class TaskPool;

// Compresses chunks of arrays on the pool's threads, ahead of the one who takes them,
// and hands them out in the order of the jobs. The chunks go to the pool in batches:
// a task per chunk would cost the taker a thread wake-up for every one.
class ChunkCompression
{
public:
    struct Job
    {
        const ChunkedArray *array; // must stay until its chunks are taken
        std::size_t chunk;
    };

    ChunkCompression(std::vector<Job> jobs, unsigned level, TaskPool &pool);
    // Waits for the batches under way.
    ~ChunkCompression();
    ChunkCompression(const ChunkCompression &) = delete;
    ChunkCompression &operator=(const ChunkCompression &) = delete;

    // The zlib stream of the next job's chunk; rethrows a failure of its compression.
    fastdeflate::Compressed next();

private:
    using Batch = std::vector<fastdeflate::Compressed>;
    void startBatches();

    std::vector<Job> m_jobs;
    std::vector<std::size_t> m_batchEnds; // one past the last job of each batch
    unsigned m_level;
    TaskPool &m_pool;
    std::deque<std::future<Batch>> m_compressing;
    std::size_t m_nextBatch = 0;
    Batch m_batch;
    std::size_t m_taken = 0;
};
