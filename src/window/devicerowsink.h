#pragma once

struct senddata;

// What the aggregator calls on its window when a device is seen for the first time.
class DeviceRowSink {
public:
    virtual ~DeviceRowSink() = default;
    virtual void singleRecv(const senddata& datas) = 0;
};
