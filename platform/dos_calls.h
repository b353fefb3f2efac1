// What the DOS calls share with the files: puts a NUL-terminated name into
// the transfer buffer for a call that takes one; false when it does not fit.
#pragma once

bool PutNameInTransferBuffer(const char* name);
