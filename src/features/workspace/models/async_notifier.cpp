#include "features/workspace/models/async_notifier.h"
