#pragma once
// The GL handles and guards live with the lowest module that makes GL names.
#include "loaders/GlResource.h"
