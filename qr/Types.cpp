#include "qr/Types.h"

thread_local int LastGenerationError = kNoGenerationError;
