// The validation pass over every transfer file, before anything is sent.
#pragma once

// Checks every transfer file in TransferJob.files; 1 when all are valid, 0
// after printing why the first invalid one is not.
int ValidateTransferFiles();
