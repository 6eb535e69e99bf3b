#pragma once
// The ranges outside which the stored capture settings leave a capture with no buffer or no
// receive calls. The windows keep the dialog's narrower ranges; settings files and the headless
// command are checked against these.

#include <cstdint>
#include <string>

/// Kilobytes of "BufferSize": at least one, and below 4 GiB, which the buffer's 32-bit index
/// offsets cannot address.
inline constexpr int32_t kMinBufferKilobytes = 1;
inline constexpr int32_t kMaxBufferKilobytes = 4 * 1024 * 1024 - 1;

/// "BufferSize" when the store lacks it.
inline constexpr int32_t kDefaultBufferKilobytes = 2048;

/// Why a "BufferSize" cannot be used; empty when it can.
std::string bufferSizeProblem(int32_t kilobytes);
/// Why a buffer of that many kilobytes would not fit in the memory this process may use (the
/// limit named); empty when it fits.
std::string bufferMemoryProblem(int32_t kilobytes);
/// Why the stored "BufferSize" and "CaptureBufferCount" cannot capture; empty when they can.
std::string captureSettingsProblem();
