/*
 * Creates, looks up and frees the storage behind a sparse array of doubles. Both reserve and a
 * first write reach createRun, which allocates consecutive blocks as one array, records it in runs
 * and then publishes each block in the page table. The runs own the cells and the pages merely
 * point into them, so cells are freed through runs. Block pointers are atomic but runs and blocks
 * are not, so calls that change them must not overlap, and no reader may be active while cells are
 * freed.
 */
#include "memory.h"

#include <algorithm>
#include <new>


namespace quenra {

// The page must exist already. Block -1 has index 32767, which is page 127, slot 255.
void MemorySpace::publish(std::int32_t blockNumber, Block* block) {
    std::uint32_t i = blockIndex(blockNumber);
    Page* page = pages[i >> kPageBits].load(std::memory_order_acquire);
    page->slot[i & (kBlocksPerPage - 1)].store(block, std::memory_order_release);
}

// None of the requested blocks may exist yet, since publishing would replace their pointers and
// hide their contents. On failure no block is published, though new pages stay for later use.
MemorySpace::Block* MemorySpace::createRun(std::int32_t firstBlock, std::int32_t count) {
    for (std::int32_t b = firstBlock; b < firstBlock + count; ++b) {
        std::uint32_t i = blockIndex(b);
        if (!pages[i >> kPageBits].load(std::memory_order_acquire)) {
            auto* page = new (std::nothrow) Page;
            if (!page) return nullptr;
            pages[i >> kPageBits].store(page, std::memory_order_release);
        }
    }
    // Widened before multiplying: 65536 blocks of 65536 cells exceed 32 bits.
    const std::size_t cells = static_cast<std::size_t>(count) * kBlockCells;
    auto* run = new (std::nothrow) Block[cells];
    if (!run) return nullptr;
    try {
        runs.push_back(Run{run, firstBlock, count});
    } catch (...) {
        delete[] run;
        return nullptr;
    }
    // Relaxed stores suffice, because publish releases each pointer afterwards and findBlock
    // acquires it.
    for (std::size_t c = 0; c < cells; ++c) run[c].store(0.0, std::memory_order_relaxed);
    for (std::int32_t k = 0; k < count; ++k)
        publish(firstBlock + k, run + static_cast<std::size_t>(k) * kBlockCells);
    blocks += static_cast<std::size_t>(count);
    return run;
}

bool MemorySpace::reserve(std::int32_t first, std::int32_t last) {
    const std::int32_t lo = first >> kBlockBits, hi = last >> kBlockBits;
    for (std::int32_t b = lo; b <= hi;) {
        if (findBlock(b)) {
            ++b;
            continue;
        }
        // Extends over the whole gap. If only block 2 of 0 to 4 exists, this makes the runs 0-1
        // and 3-4, and contiguous gives null for the full range.
        std::int32_t end = b;
        while (end + 1 <= hi && !findBlock(end + 1)) ++end;
        if (!createRun(b, end - b + 1)) return false;
        b = end + 1;
    }
    return true;
}

std::atomic<double>* MemorySpace::contiguous(std::int32_t first, std::int32_t last) const {
    const std::int32_t lo = first >> kBlockBits, hi = last >> kBlockBits;
    for (const Run& run : runs) {
        if (lo >= run.firstBlock && hi < run.firstBlock + run.count) {
            // In 64 bits because the offset into a long run can exceed int32. For a run starting
            // at block 2, address 131082 is cell 10.
            return run.cells + (static_cast<std::int64_t>(first) - static_cast<std::int64_t>(run.firstBlock) * kBlockCells);
        }
    }
    return nullptr;
}

void MemorySpace::keepOnly(std::int32_t first, std::int32_t last) {
    const std::int32_t lo = first >> kBlockBits, hi = last >> kBlockBits;
    std::size_t kept = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run run = runs[r];
        if (run.firstBlock <= hi && run.firstBlock + run.count - 1 >= lo) {
            runs[kept++] = run;
        } else {
            // Pointers are withdrawn before the cells are freed, so later lookups cannot find
            // released memory.
            for (std::int32_t k = 0; k < run.count; ++k) publish(run.firstBlock + k, nullptr);
            delete[] run.cells;
            blocks -= static_cast<std::size_t>(run.count);
        }
    }
    runs.resize(kept);
}

void MemorySpace::zero(std::int32_t first, std::int32_t last) {
    // 64 bits, so a range that ends at the highest address still ends.
    for (std::int64_t a = first; a <= last;) {
        // Setting the low 16 bits gives the block's last address, for negative addresses as well:
        // -10 becomes -1.
        const std::int64_t end = std::min<std::int64_t>(a | (kBlockCells - 1), last);
        if (Block* block = findBlock(static_cast<std::int32_t>(a) >> kBlockBits)) {
            for (std::int64_t c = a; c <= end; ++c)
                block[c & (kBlockCells - 1)].store(0.0, std::memory_order_relaxed);
        }
        a = end + 1;
    }
}

void MemorySpace::clear() {
    for (auto& entry : pages) {
        delete entry.exchange(nullptr, std::memory_order_acq_rel);
    }
    for (const Run& run : runs) delete[] run.cells;
    runs.clear();
    blocks = 0;
}

}  // namespace quenra
