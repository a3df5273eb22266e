// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// True when this process may capture and inject frames at all (on Linux: it may open a raw packet
// socket, which needs root or CAP_NET_RAW). Asked before any adapter is opened, so the advice on
// capture rights does not depend on which adapter happened to fail last.
bool haveCaptureRights();
