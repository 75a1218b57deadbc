// A test double of the mod runtime's snapshot blob and netplay profile: one provider whose blob, layout cookie,
// readiness and verdicts the test sets, and a record of what the savestate code asked of it. Test thread only.
#pragma once
#include <cstdint>
#include <vector>

namespace blobdouble {

struct Double {
    bool ready = true, capture_ok = true, accept = true;
    uint32_t cookie = 0x00C0FFEEu;
    std::vector<uint8_t> blob;        // empty: capture hands back no blob
    int reads = 0, notifies = 0;
    std::vector<uint8_t> last_read;
    uint32_t ram_word_at_read = 0;    // RAM word 0x100 as the blob was read: the rest of the image is in place
    uint32_t notified_length = 0;
    bool has_digest = false;
    uint32_t digest = 0;
};

// The double's state; reset() puts it back to a ready provider with a 600-byte blob.
Double& state();
void reset();

}  // namespace blobdouble
