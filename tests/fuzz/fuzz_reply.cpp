// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the reply check and to the bounds-checked reader.
#include "cmdinfo.h"
#include "frame.h"
#include "wirebytes.h"

#include <QByteArray>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Offsets and lengths near every boundary a caller could get wrong.
const int kProbes[] = {INT_MIN, -4, -1, 0, 1, 5, 6, 12, 59, 183, 249, 250, 251, 252, INT_MAX - 3, INT_MAX};

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void probeReader(const WireReader& in, int off)
{
    const bool one = in.has(off, 1);
    quint8 v8 = 0;
    require(in.u8(off, v8) == one);
    quint16 v16 = 0;
    require(in.u16be(off, v16) == in.has(off, 2));
    quint32 v32 = 0;
    require(in.u32be(off, v32) == in.has(off, 4));
    require(in.u32le(off, v32) == in.has(off, 4));
    unsigned char out[16];
    for (int len : {-1, 0, 3, 16})
        require(in.bytes(off, len, out) == in.has(off, len));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    // The input's own bytes, not a copy: QByteArray keeps a terminating NUL and spare room behind a
    // copy, where a one-byte over-read would go unnoticed. The caller's buffer is exactly sized.
    const QByteArray frame = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));

    cmd_info info;
    MacAddress mac{};
    const ReplyCheck result = checkReply(frame, info, mac);
    require((result == ReplyCheck::TooShort) == (frame.size() < wire::kReplyMin));

    const WireReader in(frame);
    for (int off : kProbes)
        probeReader(in, off);
    // Offsets taken from the input itself, odd ones included.
    for (size_t i = 0; i + 1 < size && i < 32; i += 2) {
        const int off = int(qint16((data[i] << 8) | data[i + 1]));
        probeReader(in, off);
        probeReader(in, frame.size() - (off & 0xFF));
    }
    (void)ipChecksum(frame, size > 0 ? data[0] : 0);

    QByteArray copy = frame;
    WireWriter out(copy);
    for (int off : kProbes) {
        require(out.fill(off, 4, 0xAB) == out.has(off, 4));
        require(out.u32le(off, 0x01020304) == out.has(off, 4));
    }
    require(copy.size() == frame.size());
    return 0;
}
