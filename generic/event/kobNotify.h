// The life of the event queue. What it offers is in kob.h.
#pragma once

// Does nothing when the notifier exists already.
void KobInitNotifier();
// Events still queued are freed without running.
void KobFinalizeNotifier();
