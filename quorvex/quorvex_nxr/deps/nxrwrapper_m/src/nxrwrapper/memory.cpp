/*
 * Default host allocation on malloc and free; allocHost returns null on failure.
 */
#include "nxrwrapper/memory.h"

#include <cstdlib>

namespace hpc::nxrwrapper {

void* Memory::allocHost(uint64_t bytes) { return std::malloc(bytes); }
void Memory::freeHost(void* pointer) { std::free(pointer); }

}  // namespace hpc::nxrwrapper
