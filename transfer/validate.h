// The validation pass over every transfer file, before anything is sent.
#pragma once

#include <string>

// Checks every transfer file in TransferJob.files; 1 when all are valid, 0
// after printing why the first invalid one is not.
int ValidateTransferFiles();
// Whether a name an add-in file lists exists and opens as text.
bool ListedFileReadable(const std::string& name);
