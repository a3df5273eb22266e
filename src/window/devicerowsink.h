// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

struct senddata;

// What the aggregator calls on its window when a device is seen for the first time, and around a
// batch of row changes: between beginRowBatch and endRowBatch the window may gather new, rewritten
// and removed rows and apply them together, once.
class DeviceRowSink {
public:
    virtual ~DeviceRowSink() = default;
    virtual void singleRecv(const senddata& datas) = 0;
    virtual void beginRowBatch() {}
    virtual void endRowBatch() {}
    // What making `rows` new rows at the end of a batch is expected to cost the window, in ns.
    virtual qint64 newRowsCostNs(int rows) const
    {
        (void)rows;
        return 0;
    }
};
