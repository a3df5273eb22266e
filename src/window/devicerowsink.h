#pragma once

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
};
