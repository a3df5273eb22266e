// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

// The one way frame bytes are read and written. Every access names an offset and a length, both
// checked against the buffer before a byte is touched; a failed check returns false and changes
// nothing (neither the buffer nor the output argument). Multi-byte fields say their byte order.

// Reads fields of a buffer it does not own; the buffer must outlive the reader.
class WireReader {
public:
    explicit WireReader(const QByteArray& buffer);
    WireReader(const char* data, int size);
    // A reader over a temporary would point at freed bytes.
    explicit WireReader(QByteArray&&) = delete;

    int size() const { return m_size; }
    // True when [off, off + len) lies inside the buffer; negative values and overflow give false.
    bool has(int off, int len) const;

    bool u8(int off, quint8& v) const;
    bool u16be(int off, quint16& v) const;
    bool u32be(int off, quint32& v) const;
    bool u32le(int off, quint32& v) const;
    // Copies len bytes to out.
    bool bytes(int off, int len, void* out) const;

private:
    const uchar* m_data;
    int m_size;
};

// Writes fields into a frame of fixed size; it never grows or shrinks the frame.
class WireWriter {
public:
    explicit WireWriter(QByteArray& frame);

    int size() const { return m_frame.size(); }
    bool has(int off, int len) const;

    bool u8(int off, quint8 v);
    bool u16be(int off, quint16 v);
    bool u32be(int off, quint32 v);
    bool u32le(int off, quint32 v);
    // Copies len bytes from src (which may overlap the frame).
    bool bytes(int off, const void* src, int len);
    bool fill(int off, int len, quint8 value);

private:
    QByteArray& m_frame;
};
