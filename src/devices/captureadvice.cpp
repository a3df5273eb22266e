// SPDX-License-Identifier: GPL-3.0-or-later
#include "captureadvice.h"

// Builds the translated texts that explain why no device can be found: two fixed short lines, and
// a longer one with a command for the given program path.
QString CaptureAdvice::noAddress()
{
    return tr("No network adapter has an IPv4 address, so no device can be found. Connect to the devices' network "
              "and give the adapter an address.");
}

QString CaptureAdvice::noCapture()
{
    return tr("Cannot capture on any network adapter: run Quillscope as root or give it CAP_NET_RAW and CAP_NET_ADMIN "
              "(see the tooltip).");
}

QString CaptureAdvice::noCaptureDetails(const QString& programPath, const QString& libraryDetail)
{
    // The command stays outside tr(), so no translation can alter it, and the path is appended
    // rather than put through arg().
    QString details = tr("Cannot capture on any network adapter, so no device can be found. Run Quillscope as root, "
                         "or give it the CAP_NET_RAW and CAP_NET_ADMIN capabilities:")
                          .append(QLatin1Char('\n'))
                          .append(QStringLiteral("  sudo setcap cap_net_raw,cap_net_admin=eip ") + programPath);
    if (!libraryDetail.isEmpty())
        details.append(QLatin1Char('\n')).append(tr("The capture library said: %1").arg(libraryDetail));
    return details;
}
