#pragma once

#include <cstdint>
#include <optional>

/// The CRC-32 (Crc32.h) of two pieces one after the other, from the CRC of
/// each and the second's size: the CRC of a file whose parts were checked
/// one by one, in any order. nullopt for a second piece of 2 GiB or more.
std::optional<uint32_t> Crc32Combine(uint32_t first, uint32_t second, uint64_t secondSize);
