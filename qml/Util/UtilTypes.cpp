// Included here so that moc reads the wrappers and the module's type registration
// finds them.
#include "UtilTypes.h"
