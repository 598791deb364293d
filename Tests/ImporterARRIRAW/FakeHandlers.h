// Recording stand-ins for the handlers that the dispatcher routes to, in a copy of the plug-in's own table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Dispatch.h"

struct HandlerCall {
  std::string name;
  const void* instance;
};

// kReturn answers FakeAnswer(selector); kSucceed answers 0.
enum class FakeBehaviour { kReturn, kSucceed, kThrowStd, kThrowOther };

struct FakeHandlers {
  std::vector<HandlerCall> calls;
  FakeBehaviour behaviour = FakeBehaviour::kReturn;
  // Answer of every fake handler: 1000 + the selector it stands for.
  void Reset() {
    calls.clear();
    behaviour = FakeBehaviour::kReturn;
  }
};

FakeHandlers& Fakes();

// Handler answers the fakes give, by selector.
constexpr std::int32_t FakeAnswer(std::int32_t selector) { return 1000 + selector; }

// The plug-in's table with the handlers of the other units replaced by the fakes; the rows themselves (where
// the instance sits, what a missing one answers, what is created) are the plug-in's.
std::span<const ARRIRAW::Route> FakeRoutes();
