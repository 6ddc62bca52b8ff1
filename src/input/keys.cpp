#include "input/keys.h"

#include "host/host.h"

KeyCode GetKey() {
  for (;;)
    if (uint16_t k = HostPollLocal()) return k;
}
