// Asynchronous handlers, beyond what kob.h offers.
#pragma once

// The word that is non-zero while a handler is ready, for callers that poll often.
int* KobGetAsyncReadyPtr();

void KobFinalizeAsync();
