// SPDX-License-Identifier: GPL-3.0-or-later
#include "console.h"

#include "displaytext.h"

int Console::fail(int status, const QString& message)
{
    err() << "quillscope-cli: " << terminalText(message) << '\n';
    err().flush();
    return status;
}
