// The stand-in for an input service that opens in the background: nothing
// is synthesised before it has opened, what was made before forwards to the
// service once open, and it settles once, telling everyone who waits.
#include "input/deferred_input_service.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/fake_input.h"

namespace corvalt {
namespace {

using test::CallKind;
using test::FakeInput;

TEST(DeferredInputService, SynthesisesNothingBeforeItOpensAndForwardsOnceOpen) {
  DeferredInputService input;
  auto mouse = input.create_mouse();
  auto keyboard = input.create_keyboard();
  EXPECT_THROW(mouse->click(MouseButton::Left), InputError);
  EXPECT_THROW(keyboard->press(Key::named("f6")), InputError);
  EXPECT_THROW(input.listen_mouse({}), InputError);
  // A keyboard listener hears nothing yet, without failing.
  EXPECT_TRUE(input.listen_keyboard({}));

  auto fake = std::make_shared<FakeInput>();
  input.open_with(fake);
  EXPECT_EQ(input.state(), DeferredInputService::State::open);
  mouse->click(MouseButton::Left);
  keyboard->press(Key::named("f6"));
  EXPECT_EQ(fake->count(CallKind::Click), 1u);
  EXPECT_EQ(fake->count(CallKind::KeyDown), 1u);
  auto listener = input.listen_keyboard({});
  EXPECT_TRUE(fake->keyboard_listening());
  EXPECT_EQ(input.own_input(), fake->own_input());
}

TEST(DeferredInputService, SettlesOnceAndTellsEachWhoWaits) {
  struct Case {
    const char* name;
    bool opens;
  };
  for (const Case c : {Case{"opens", true}, Case{"fails", false}}) {
    SCOPED_TRACE(c.name);
    DeferredInputService input;
    int before = 0, after = 0;
    input.on_settled([&] { ++before; });
    input.on_settled([&] { ++before; });
    if (c.opens)
      input.open_with(std::make_shared<FakeInput>());
    else
      input.fail("the portal refused");
    // A second word changes nothing.
    input.fail("later");
    input.open_with(std::make_shared<FakeInput>());
    input.on_settled([&] { ++after; });
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(input.failure(), c.opens ? "" : "the portal refused");
    EXPECT_EQ(input.service() != nullptr, c.opens);
    if (!c.opens) {
      EXPECT_THROW(input.create_mouse()->click(MouseButton::Left), InputError);
      EXPECT_THROW(input.listen_keyboard({}), InputError);
    }
  }
}

}  // namespace
}  // namespace corvalt
