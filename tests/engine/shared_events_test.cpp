// Letting go of a shared event list: a long one that was the last hold is
// freed off the calling thread (the UI thread must not spend a tenth of a
// second on it), a short one at once, and the records of a list still held
// elsewhere stay alive.
#include "engine/shared_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace corvalt {
namespace {

struct Freed {
  std::atomic<bool> done{false};
  std::thread::id on;
};

SharedEvents tracked_list(std::size_t n, Freed& freed) {
  auto* list = new EventList;
  for (std::size_t i = 0; i < n; ++i)
    list->push_back(EventRecord::from_event({.kind = EventKind::Move, .x = int(i % 100)}));
  return SharedEvents(list, [&freed](const EventList* p) {
    freed.on = std::this_thread::get_id();
    delete p;
    freed.done = true;
  });
}

bool wait_freed(const Freed& freed) {
  for (int i = 0; i < 500 && !freed.done; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return freed.done;
}

TEST(SharedEvents, LongListsAreFreedOffTheCallingThreadShortOnesAtOnce) {
  const struct {
    std::size_t events;
    bool elsewhere;
  } cases[] = {{3, false}, {100000, true}};
  for (const auto& c : cases) {
    Freed freed;
    release_events(tracked_list(c.events, freed));
    ASSERT_TRUE(wait_freed(freed)) << c.events;
    EXPECT_EQ(freed.on != std::this_thread::get_id(), c.elsewhere) << c.events;
  }
}

TEST(SharedEvents, AListHeldElsewhereStaysWhole) {
  Freed freed;
  SharedEvents held = tracked_list(100000, freed);
  SharedEvents shared = held;
  release_events(std::move(shared));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(freed.done);
  ASSERT_EQ(held->size(), 100000u);
  EXPECT_EQ(held->back()->fields().x, 99);
  release_events(std::move(held));
  EXPECT_TRUE(wait_freed(freed));
  EXPECT_TRUE(no_events() && no_events()->empty());
}

}  // namespace
}  // namespace corvalt
