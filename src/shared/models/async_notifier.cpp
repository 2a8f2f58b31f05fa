#include "shared/models/async_notifier.h"
