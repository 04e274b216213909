// Test fixtures made by an independent S-record writer (srec_cat, from the
// srecord package), so that the reader is checked against files it did not
// write itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace srecfixture {

// True when srec_cat can be run.
bool srec_cat_available();

// A deterministic test binary of n bytes (no long runs, no 0xFF blocks).
std::vector<std::uint8_t> test_binary(std::size_t n, unsigned seed = 1);

// srec_cat's S-record text for binary placed at offset, with address_len
// address bytes (2: S1, 3: S2, 4: S3) and block_size data bytes per record.
// Empty when srec_cat failed.
std::string srec_cat_text(const std::vector<std::uint8_t>& binary, std::uint32_t offset, int address_len,
                          int block_size);

}  // namespace srecfixture
