#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace velmo::platform {

// Asks for transparent huge pages behind the 2 MiB-aligned interior of a large buffer that has
// not been written yet. First writes to fresh memory are paid per page, and on the virtual
// machines this client was measured on they dominate large copies: 32 MiB copied into fresh
// 4 KiB pages took 120-160 ms, into huge pages 25-75 ms. Only a hint: without huge pages the
// buffer is the same.
inline void prefer_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
    if (end > start) {
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
}

}  // namespace velmo::platform
