// The launcher's own card service behind the memory-card manager: drafts of the two card files read in the public
// card layout, edited in memory (copy, delete, import, export of single saves) and written back only by a save that
// first verifies a backup of the current file in each of two local backup folders. Main thread.
#pragma once
#include "recomp_launcher.h"

// The version-1 table; the frame loop puts it into the model when the runtime hands over none.
extern "C" const RecompLauncherCCardOps* launcher_card_service_ops(void);

// Called at the stages of a card write where a crash must lose nothing: "backups-verified" (both backups are on
// disk and compared, the card file not yet touched) and "temporary-written" (the new image is synced under its
// temporary name, not yet moved over the card file). Null removes it.
using CardSaveSeam = void (*)(const char* stage);
void card_service_set_save_seam(CardSaveSeam seam);
