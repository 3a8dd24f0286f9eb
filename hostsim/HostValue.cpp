/*
 * Builds tagged value records from zeroed storage; the text records keep only the caller's pointer
 * and leave the length at zero.
 */
#include "HostValue.h"

namespace hostsim {

HostValue HostValue::Integer(int32_t value, uint16_t tag) {
  HostValue v;
  v.SetInt32(value);
  v.SetTag(tag);
  return v;
}

HostValue HostValue::Text(const char16_t* text) {
  HostValue v;
  v.SetPointer(text);
  v.SetTag(kText);
  return v;
}

HostValue HostValue::NarrowText(const char* text) {
  HostValue v;
  v.SetPointer(text);
  v.SetTag(kNarrowText);
  return v;
}

}  // namespace hostsim
