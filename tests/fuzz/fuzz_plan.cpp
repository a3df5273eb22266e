// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the plan reader: whatever it takes in, every row names one device and
// holds no NUL, and the rows written back as a plan read again as the same rows.
#include "planfile.h"
#include "planschema.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// What a row asks for, in the terms a written plan keeps: a reboot or restore sends no settings.
bool sameRow(const PlanRow& a, const PlanRow& b)
{
    auto name = [](const PlanRow& r) {
        const bool bytes = r.nameBytesGiven && (r.name.isEmpty() || r.name == QString::fromUtf8(r.nameBytes));
        return bytes ? r.nameBytes : r.name.toUtf8();
    };
    if (a.mac != b.mac || a.action != b.action || a.mode != b.mode)
        return false;
    return a.action != PlanRow::Action::Set ||
           (a.ip == b.ip && a.netmask == b.netmask && a.gateway == b.gateway && name(a) == name(b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const planfile::ReadResult plan = planfile::parse(input, QStringLiteral("fuzz"));
    require(plan.ok() || plan.rows.isEmpty());
    if (!plan.ok())
        return 0;
    QVector<RowPlan> written;
    for (const PlanRow& row : plan.rows) {
        require(isUnicastMac(row.mac));
        for (const QString& text : {row.ip, row.netmask, row.gateway, row.name})
            require(!text.contains(QChar(0)));
        require(!row.nameBytes.contains('\0'));
        RowPlan p;
        p.row = row;
        written << p;
    }
    (void)planfile::contradiction(plan.rows);
    if (plan.rows.isEmpty())
        return 0;
    const planfile::ReadResult again = planfile::parse(planschema::reportCsv(written, false), QStringLiteral("again"));
    require(again.ok() && again.rows.size() == plan.rows.size());
    for (int i = 0; i < plan.rows.size(); ++i)
        require(sameRow(plan.rows.at(i), again.rows.at(i)));
    return 0;
}
