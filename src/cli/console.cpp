#include "console.h"

int Console::fail(int status, const QString& message)
{
    err() << "quillscope-cli: " << message << '\n';
    err().flush();
    return status;
}
