// Base64 with the standard alphabet and "=" padding, broken into lines of 72
// characters by CR LF, into a buffer the caller sizes.
#pragma once

#include <cstddef>

namespace pv {

// Characters that Base64EncodeData writes for n input bytes, line breaks included.
std::size_t EstimateBas64EncodedDataSize(std::size_t inputLength);
// False, with the buffer untouched, when *outputSize is below the estimate;
// otherwise sets *outputSize to it and encodes. No terminating zero.
bool Base64EncodeData(const void* input, std::size_t inputLength, char* output, std::size_t* outputSize);

}  // namespace pv
