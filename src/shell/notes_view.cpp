#include "shell/notes_view.h"

// The interface has no code of its own; its meta-object is compiled with the shell's batch.
#include "moc_notes_view.cpp"
