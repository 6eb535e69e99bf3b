// Any text read by every specifier and checked by every validator: no crash or out-of-bounds
// access; what a specifier writes reads back to the same text; and text a validator accepts
// reads into its empty specifier without leaving anything unread.

#include "protocols/addr_spec.h"
#include "protocols/protocol_spec.h"
#include "protocols/ps_validator.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

void roundTrip(MediaSpec& spec, const std::string& text) {
    std::istringstream in(text);
    spec.read(in);
    const std::string written = spec.text();
    std::unique_ptr<MediaSpec> copy(spec.clone());
    std::istringstream back(written);
    copy->read(back);
    if (copy->text() != written || copy->mask() != spec.mask())
        std::abort();
    uint8_t bytes[8] = {};
    for (int i = 0; i < spec.byteCount() && i < 8; ++i)
        bytes[i] = spec.byteAt(i);
    copy->setFromBytes(bytes);
    for (int i = 0; i < spec.byteCount() && i < 8; ++i)
        if (copy->byteAt(i) != bytes[i])
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    EtherAddr ether;
    IPAddr ip;
    ATAddr at;
    DECAddr dec;
    EtherProto etherProto;
    LsapProto lsap;
    SnapProto snap;
    MediaSpec* specs[] = {&ether, &ip, &at, &dec, &etherProto, &lsap, &snap};
    for (MediaSpec* spec : specs)
        roundTrip(*spec, text);
    TaxodeProto taxode;
    std::istringstream in(text);
    taxode.read(in);

    for (int kind = 0; kind <= 7; ++kind) {
        auto validator = validatorForKind(kind);
        if (!validator->IsValid(text))
            continue;
        auto spec = validator->newSpec();
        std::istringstream accepted(text);
        spec->read(accepted);
        // The validators' grammar is stricter than the readers: an accepted text is read whole.
        if (accepted.peek() != std::char_traits<char>::eof())
            std::abort();
    }
    return 0;
}
