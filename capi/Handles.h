// What the C interface's opaque handles hold.
#pragma once

#include <utility>

#include "ombrel/Sorvane.h"

struct sorvane_component {
  ombrel::component_library library;
};

struct sorvane_cipher {
  Ombrel::Sorvane sorvane;
};
