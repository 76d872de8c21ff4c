// The memory space: a sparse array of doubles addressed by a double, in blocks of 65536 cells.
// Lookup is two table steps; blocks never move, and only writes create them, so a read of an
// untouched region costs nothing and allocates nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "values.h"

namespace quenra {

class MemorySpace {
public:
    static constexpr int kBlockBits = 16;
    static constexpr std::int32_t kBlockCells = 1 << kBlockBits;
    static constexpr int kPageBits = 8;
    static constexpr int kPages = 1 << kPageBits;
    static constexpr int kBlocksPerPage = 1 << kPageBits;

    MemorySpace() = default;
    MemorySpace(const MemorySpace&) = delete;
    MemorySpace& operator=(const MemorySpace&) = delete;
    ~MemorySpace() { clear(); }

    // Address of the cell a double designates: near-whole values snap, others truncate toward
    // zero; out of range, infinite and NaN all give the lowest address.
    static std::int32_t cellAddress(double x) { return toInt32(x); }

    double read(std::int32_t address) const {
        const std::atomic<double>* block = findBlock(address >> kBlockBits);
        return block ? block[address & (kBlockCells - 1)].load(std::memory_order_relaxed) : 0.0;
    }
    // Creates the block on first write; false only when memory ran out.
    bool write(std::int32_t address, double value) {
        std::atomic<double>* block = findBlock(address >> kBlockBits);
        if (!block && !(block = createBlock(address >> kBlockBits))) return false;
        block[address & (kBlockCells - 1)].store(value, std::memory_order_relaxed);
        return true;
    }

    // Makes sure every block holding a cell of [first, last] exists (zero-filled when new).
    // Missing blocks are made as one contiguous run, so a ring inside it can be walked by
    // plain indexing (see contiguous).
    bool reserve(std::int32_t first, std::int32_t last);
    // Cell first when [first, last] lies inside one run of blocks, else null. Valid until the
    // run is released.
    std::atomic<double>* contiguous(std::int32_t first, std::int32_t last) const;
    // Frees every run of blocks with no cell in [first, last]; the runs that remain keep their
    // contents.
    void keepOnly(std::int32_t first, std::int32_t last);
    // Sets the cells of [first, last] that lie in existing blocks to 0; creates no block, so it
    // costs only what those blocks hold of the range.
    void zero(std::int32_t first, std::int32_t last);
    // Frees every block.
    void clear();

    std::size_t blockCount() const { return blocks; }
    std::size_t bytesInBlocks() const { return blocks * kBlockCells * sizeof(double); }

private:
    using Block = std::atomic<double>;
    struct Page {
        std::atomic<Block*> slot[kBlocksPerPage] = {};
    };

    static std::uint32_t blockIndex(std::int32_t blockNumber) {
        return static_cast<std::uint32_t>(blockNumber + 32768);
    }
    Block* findBlock(std::int32_t blockNumber) const {
        std::uint32_t i = blockIndex(blockNumber);
        Page* page = pages[i >> kPageBits].load(std::memory_order_acquire);
        return page ? page->slot[i & (kBlocksPerPage - 1)].load(std::memory_order_acquire) : nullptr;
    }
    Block* createBlock(std::int32_t blockNumber) { return createRun(blockNumber, 1); }
    Block* createRun(std::int32_t firstBlock, std::int32_t count);
    void publish(std::int32_t blockNumber, Block* block);

    // Blocks are allocated in runs of consecutive block numbers and freed a run at a time.
    struct Run {
        Block* cells;
        std::int32_t firstBlock, count;
    };

    std::atomic<Page*> pages[kPages] = {};
    std::vector<Run> runs;
    std::size_t blocks = 0;
};

}  // namespace quenra
