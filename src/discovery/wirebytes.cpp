// SPDX-License-Identifier: GPL-3.0-or-later
#include "wirebytes.h"

#include <cstring>

namespace {

// Written so that no sum can overflow: off + len is never formed.
bool inside(int size, int off, int len)
{
    // Testing off <= size first keeps size - off from going negative. With size 10, off 8 and len
    // 4, 4 <= 2 fails; off 10 with len 0 passes, an empty range at the end.
    return off >= 0 && len >= 0 && off <= size && len <= size - off;
}

} // namespace

// The pointer is taken once, so a change that reallocates the buffer leaves the reader on the old
// bytes.
WireReader::WireReader(const QByteArray& buffer)
    : m_data(reinterpret_cast<const uchar*>(buffer.constData())), m_size(buffer.size())
{
}

// Null data or a negative size becomes size 0, so every field read fails its check.
WireReader::WireReader(const char* data, int size)
    : m_data(reinterpret_cast<const uchar*>(data)), m_size(data != nullptr && size > 0 ? size : 0)
{
}

bool WireReader::has(int off, int len) const
{
    return inside(m_size, off, len);
}

bool WireReader::u8(int off, quint8& v) const
{
    if (!has(off, 1))
        return false;
    v = m_data[off];
    return true;
}

bool WireReader::u16be(int off, quint16& v) const
{
    if (!has(off, 2))
        return false;
    v = quint16((m_data[off] << 8) | m_data[off + 1]);
    return true;
}

bool WireReader::u32be(int off, quint32& v) const
{
    if (!has(off, 4))
        return false;
    // Each byte is widened to quint32 before its shift: a uchar promotes to int, where 0x80 or
    // more shifted by 24 would reach the sign bit.
    v = (quint32(m_data[off]) << 24) | (quint32(m_data[off + 1]) << 16) | (quint32(m_data[off + 2]) << 8) |
        quint32(m_data[off + 3]);
    return true;
}

bool WireReader::u32le(int off, quint32& v) const
{
    if (!has(off, 4))
        return false;
    v = quint32(m_data[off]) | (quint32(m_data[off + 1]) << 8) | (quint32(m_data[off + 2]) << 16) |
        (quint32(m_data[off + 3]) << 24);
    return true;
}

bool WireReader::bytes(int off, int len, void* out) const
{
    if (!has(off, len) || (out == nullptr && len > 0))
        return false;
    // memcpy must not be given a null pointer even for zero bytes, so an empty copy skips it and
    // still succeeds.
    if (len > 0)
        std::memcpy(out, m_data + off, size_t(len));
    return true;
}

WireWriter::WireWriter(QByteArray& frame) : m_frame(frame) {}

bool WireWriter::has(int off, int len) const
{
    return inside(m_frame.size(), off, len);
}

bool WireWriter::u8(int off, quint8 v)
{
    if (!has(off, 1))
        return false;
    m_frame[off] = char(v);
    return true;
}

bool WireWriter::u16be(int off, quint16 v)
{
    if (!has(off, 2))
        return false;
    m_frame[off] = char(v >> 8);
    m_frame[off + 1] = char(v & 0xFF);
    return true;
}

bool WireWriter::u32be(int off, quint32 v)
{
    if (!has(off, 4))
        return false;
    for (int i = 0; i < 4; ++i)
        m_frame[off + i] = char((v >> (8 * (3 - i))) & 0xFF);
    return true;
}

bool WireWriter::u32le(int off, quint32 v)
{
    if (!has(off, 4))
        return false;
    // The shift grows with the offset, so 0x01020304 is stored as 04 03 02 01, where u32be stores
    // 01 02 03 04.
    for (int i = 0; i < 4; ++i)
        m_frame[off + i] = char((v >> (8 * i)) & 0xFF);
    return true;
}

bool WireWriter::bytes(int off, const void* src, int len)
{
    if (!has(off, len) || (src == nullptr && len > 0))
        return false;
    // memmove, unlike memcpy, allows src to lie inside the bytes being written.
    if (len > 0)
        std::memmove(m_frame.data() + off, src, size_t(len));
    return true;
}

bool WireWriter::fill(int off, int len, quint8 value)
{
    if (!has(off, len))
        return false;
    if (len > 0)
        std::memset(m_frame.data() + off, value, size_t(len));
    return true;
}
