#include "memory.h"

#include <new>

#include "values.h"

namespace quenra {

std::int32_t MemorySpace::cellAddress(double x) { return toInt32(x); }

MemorySpace::Block* MemorySpace::createBlock(std::int32_t blockNumber) {
    std::uint32_t i = blockIndex(blockNumber);
    Page* page = pages[i >> kPageBits].load(std::memory_order_acquire);
    if (!page) {
        page = new (std::nothrow) Page;
        if (!page) return nullptr;
        pages[i >> kPageBits].store(page, std::memory_order_release);
    }
    auto* block = new (std::nothrow) Block[kBlockCells];
    if (!block) return nullptr;
    for (std::int32_t c = 0; c < kBlockCells; ++c) block[c].store(0.0, std::memory_order_relaxed);
    page->slot[i & (kBlocksPerPage - 1)].store(block, std::memory_order_release);
    ++blocks;
    return block;
}

bool MemorySpace::reserve(std::int32_t first, std::int32_t last) {
    for (std::int32_t b = first >> kBlockBits; b <= (last >> kBlockBits); ++b)
        if (!findBlock(b) && !createBlock(b)) return false;
    return true;
}

void MemorySpace::keepOnlyZeroed(std::int32_t first, std::int32_t last) {
    const std::int32_t lo = first >> kBlockBits, hi = last >> kBlockBits;
    for (int p = 0; p < kPages; ++p) {
        Page* page = pages[p].load(std::memory_order_acquire);
        if (!page) continue;
        for (int s = 0; s < kBlocksPerPage; ++s) {
            Block* block = page->slot[s].load(std::memory_order_acquire);
            if (!block) continue;
            std::int32_t number = p * kBlocksPerPage + s - 32768;
            if (number >= lo && number <= hi) {
                for (std::int32_t c = 0; c < kBlockCells; ++c)
                    block[c].store(0.0, std::memory_order_relaxed);
            } else {
                page->slot[s].store(nullptr, std::memory_order_release);
                delete[] block;
                --blocks;
            }
        }
    }
}

void MemorySpace::clear() {
    for (auto& entry : pages) {
        Page* page = entry.exchange(nullptr, std::memory_order_acq_rel);
        if (!page) continue;
        for (auto& slot : page->slot) delete[] slot.load(std::memory_order_relaxed);
        delete page;
    }
    blocks = 0;
}

}  // namespace quenra
