// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Milliseconds since the first call, on a clock that only moves forward and never jumps with the
// time of day: device ages, capture times and command deadlines are all measured on it.
qint64 monotonicMs();
