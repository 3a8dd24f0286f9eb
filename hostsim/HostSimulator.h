// A stand-in for the host platform: loads an add-in module by path, hands its objects a recording
// memory manager and connection, and calls their interface slots by name (Slots.h) in the layout
// the platform uses on this target. It knows the module only through that binary interface.
//
// The parts, one concern each: Convention.h (table layout and calling convention), StackCheck.h
// (the i386 stack-pointer check), Slots.h (the slots, named), HostValue.h (the value record),
// RecordingHost.h (memory manager and connection), Module.h (the module and a component object),
// MessageLanguage.h (the thread's message language), HostText.h (UTF-8 and PNG helpers).
#pragma once

#include "Convention.h"
#include "HostText.h"
#include "HostValue.h"
#include "MessageLanguage.h"
#include "Module.h"
#include "RecordingHost.h"
#include "Slots.h"
#include "StackCheck.h"
