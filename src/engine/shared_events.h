#pragma once

#include <memory>

#include "model/event_record.h"

namespace corvalt {

// A macro's events as the window, a playback and a save share them: one
// list that nobody changes, so handing it on costs one pointer, not a copy
// of every record's. The records' per-action delays stay editable.
using SharedEvents = std::shared_ptr<const EventList>;

// The list that holds nothing.
SharedEvents no_events();

// Lets go of `events`. A long list that this was the last hold on is freed
// on a background thread, since freeing a million records takes the UI
// thread a tenth of a second; a short one is freed at once.
void release_events(SharedEvents events);

}  // namespace corvalt
